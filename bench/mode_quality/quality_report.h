// The mode-quality table: per row (picture, mode, adapter) ours against the
// best recipe of its row, the ratio, and the block guard; per mode the
// median ratio; the rows where ours loses, worst first; the tuning and the
// check half of the pictures apart.
#pragma once

#include <string>
#include <vector>

struct QualityRow {
    std::string picture;
    int half; // 0 tuning, 1 check
    int mode;
    std::string adapter;
    double ours;
    double best;
    std::string best_recipe;
    double guard;      // ours' worst block mean among the blocks some recipe brings within 3
    double best_guard; // the same for the row's best recipe
    long wrong;        // screen pixels that differ from the prediction
};

// Prints the report; 1 when ours meets the goal on both halves (lower than
// the best recipe in every row, no block past 3 where reachable, the screen
// as predicted), else 0.
bool print_report(const std::vector<QualityRow>& rows);

// The half of a picture that no list of halves names, by a hash of its
// name: fixed once, blind to how the kit does on it.
int half_of(const std::string& picture);
