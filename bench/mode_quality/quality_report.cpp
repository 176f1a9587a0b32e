/*
 * Prints the quality comparison as Markdown tables on standard output and decides whether the goal
 * is met. print_report goes through the two halves in turn, collects pointers to the rows of each
 * and passes them to print_rows and print_matrix, then prints medians, losses and guard counts.
 * The pointers refer to the caller's vector, which must stay unchanged meanwhile. One ratio
 * function serves the tables, the medians and the order of the losses, and a single flag gathers
 * the verdict over both halves.
 */
#include "mode_quality/quality_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

namespace {

// Compared with a strict greater-than: a block mean off by exactly 3 still passes.
constexpr double GUARD_LIMIT = 3.0;
// Indexed by QualityRow::half, so the order must stay 0 tuning, 1 check.
const char* const HALF_NAMES[2] = {"tuning", "check"};

// A row ours could not make counts as lost by far.
double ratio(const QualityRow& row) { return row.ours >= 0.0 && row.best > 0.0 ? row.ours / row.best : 1e9; }

// Takes its own copy because it sorts. An even count averages the middle two: 0.8, 0.9, 1.0 and
// 1.2 give 0.95. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void print_rows(const std::vector<const QualityRow*>& rows) {
    std::printf(
        "| picture | mode | adapter | ours | best recipe | ratio | worst block (ours / best) | best recipe's name |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const QualityRow* row : rows) {
        // The note about mispredicted pixels is a temporary string; it lives until the end of this
        // full expression, so its pointer stays valid for the whole printf.
        std::printf(
            "| %s | %d | %s | %.3f | %.3f | %.2f | %.1f / %.1f | %s%s |\n", row->picture.c_str(), row->mode,
            row->adapter.c_str(), row->ours, row->best, ratio(*row), row->guard, row->best_guard,
            row->best_recipe.c_str(),
            row->wrong == 0 ? "" : (" (screen not as predicted in " + std::to_string(row->wrong) + " pixels)").c_str());
    }
}

// One line a picture, one column a mode and adapter: the ratios alone.
void print_matrix(const std::vector<const QualityRow*>& rows) {
    // Columns and pictures are listed in the order they first appear, so the order of the caller's
    // rows sets the layout of the table.
    std::vector<std::pair<std::string, int>> columns; // adapter, mode, in the rows' order
    std::vector<std::string> pictures;
    for (const QualityRow* row : rows) {
        const std::pair<std::string, int> column{row->adapter, row->mode};
        if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
            columns.push_back(column);
        }
        if (std::find(pictures.begin(), pictures.end(), row->picture) == pictures.end()) {
            pictures.push_back(row->picture);
        }
    }
    std::printf("| picture |");
    for (const auto& [adapter, mode] : columns) {
        std::printf(" %d %s |", mode, adapter.c_str());
    }
    std::printf("\n|---|");
    for (size_t c = 0; c < columns.size(); ++c) {
        std::printf("---|");
    }
    std::printf("\n");
    for (const std::string& picture : pictures) {
        std::printf("| %s |", picture.c_str());
        for (const auto& column : columns) {
            // Takes the first row that fits the cell; a combination without a row prints a dash.
            const auto found = std::find_if(rows.begin(), rows.end(), [&](const QualityRow* row) {
                return row->picture == picture && row->adapter == column.first && row->mode == column.second;
            });
            if (found == rows.end()) {
                std::printf(" - |");
            } else {
                const double r = ratio(**found);
                // The bold mark follows the unrounded ratio: 0.997 prints as a plain 1.00, while
                // an exact 1 prints as a bold 1.00.
                std::printf(r < 1.0 ? " %.2f |" : " **%.2f** |", r);
            }
        }
        std::printf("\n");
    }
}

} // namespace

int half_of(const std::string& picture) {
    uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : picture) {
        // The cast makes a byte above 127 hash alike whether char is signed or not, and the
        // unsigned product wraps at 32 bits as FNV-1a expects.
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    // Only the top bit counts, so the result is 0 or 1. An empty name keeps the starting value
    // 0x811C9DC5, whose top bit is set, and falls in half 1.
    return static_cast<int>(hash >> 31);
}

bool print_report(const std::vector<QualityRow>& rows) {
    bool met = true;
    for (int half = 0; half < 2; ++half) {
        std::vector<const QualityRow*> in_half;
        for (const QualityRow& row : rows) {
            if (row.half == half) {
                in_half.push_back(&row);
            }
        }
        if (in_half.empty()) {
            continue;
        }
        std::printf("\n## The %s half: %zu rows\n\n", HALF_NAMES[half], in_half.size());
        print_rows(in_half);
        std::printf("\nRatio ours / best recipe, %s half (bold: ours not lower):\n\n", HALF_NAMES[half]);
        print_matrix(in_half);

        // The map's key puts mode before adapter, so the lines come out by rising mode number and
        // then by adapter name.
        std::map<std::pair<int, std::string>, std::vector<double>> by_mode;
        for (const QualityRow* row : in_half) {
            by_mode[{row->mode, row->adapter}].push_back(ratio(*row));
        }
        std::printf(
            "\nMedian ratio (ours / best recipe) per mode, %s half:\n\n| mode | adapter | rows | median | worst "
            "|\n|---|---|---|---|---|\n",
            HALF_NAMES[half]);
        for (const auto& [key, ratios] : by_mode) {
            const double m = median(ratios);
            // A median of exactly 1 still meets the goal, unlike a single row, which must be
            // strictly lower.
            met = met && m <= 1.0;
            std::printf("| %d | %s | %zu | %.2f | %.2f |\n", key.first, key.second.c_str(), ratios.size(), m,
                        *std::max_element(ratios.begin(), ratios.end()));
        }

        std::vector<const QualityRow*> losses;
        int guard_failures = 0;
        int mispredicted = 0;
        for (const QualityRow* row : in_half) {
            // Written as a negation so that a row ours could not make, marked by a negative
            // number, is a loss too. A tie with the best recipe also counts as one.
            if (!(row->ours >= 0.0 && row->ours < row->best)) {
                losses.push_back(row);
            }
            guard_failures += row->guard > GUARD_LIMIT;
            mispredicted += row->wrong != 0;
        }
        // Rows without a usable ratio carry 1e9 and so lead the list.
        std::sort(losses.begin(), losses.end(),
                  [](const QualityRow* a, const QualityRow* b) { return ratio(*a) > ratio(*b); });
        std::printf("\nRows where ours is not lower than the best recipe, %s half, worst first: %zu of %zu\n\n",
                    HALF_NAMES[half], losses.size(), in_half.size());
        if (!losses.empty()) {
            print_rows(losses);
        }
        std::printf(
            "\nBlock guard, %s half: %d of %zu rows have a block whose mean is more than %.0f from the "
            "picture's where a recipe reaches it within %.0f\n",
            HALF_NAMES[half], guard_failures, in_half.size(), GUARD_LIMIT, GUARD_LIMIT);
        std::printf("Screens not as predicted, %s half: %d rows\n", HALF_NAMES[half], mispredicted);
        // Once false the flag stays false, so one bad half decides the verdict; a half with no
        // rows was skipped above and has no say.
        met = met && losses.empty() && guard_failures == 0 && mispredicted == 0;
    }
    std::printf("\nGoal (lower than the best recipe in every row, no mode's median above 1, the block guard): %s\n",
                met ? "met" : "NOT met");
    return met;
}
