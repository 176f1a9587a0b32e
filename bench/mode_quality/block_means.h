// The guard against colour shifts that a mean over the whole screen hides:
// the mean colour of each 16 x 16 block (averaged in linear light) of a
// screen against the picture's.
#pragma once

#include <vector>

#include "mode_quality/bench_image.h"

inline constexpr int BLOCK_SIDE = 16;

// CIELAB of each block's mean colour, 3 floats a block, blocks in rows
// (the last ones of a row or column may be smaller).
std::vector<float> block_lab(const Image& image);

// CIEDE2000 of each block of two block_lab results.
std::vector<float> block_differences(const std::vector<float>& lab_a, const std::vector<float>& lab_b);
