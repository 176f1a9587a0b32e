/*
 * Reduces a picture to one CIELAB colour a block and compares two such lists by position, so both
 * must come from pictures of the same size.
 */
#include "mode_quality/block_means.h"

#include "pcximg/convert/colour_space.h"

using namespace pcximg;

std::vector<float> block_lab(const Image& image) {
    LinearTable table;
    make_linear_table(&table);
    // Rounds up so that a partial block at the edge counts: 200 lines give 13 rows, the last one 8
    // lines high.
    const int across = (image.width + BLOCK_SIDE - 1) / BLOCK_SIDE;
    const int down = (image.height + BLOCK_SIDE - 1) / BLOCK_SIDE;
    std::vector<double> sums(static_cast<size_t>(across) * down * 4, 0.0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            double* sum = &sums[(static_cast<size_t>(y / BLOCK_SIDE) * across + x / BLOCK_SIDE) * 4];
            const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                sum[c] += table.of[p[c]];
            }
            // The fourth slot counts pixels, so a smaller edge block is divided by its own number.
            // It is at least 1, as rounding up makes no empty block.
            sum[3] += 1.0;
        }
    }
    std::vector<float> lab(static_cast<size_t>(across) * down * 3);
    for (size_t b = 0; b < sums.size() / 4; ++b) {
        const float mean[3] = {static_cast<float>(sums[4 * b] / sums[4 * b + 3]),
                               static_cast<float>(sums[4 * b + 1] / sums[4 * b + 3]),
                               static_cast<float>(sums[4 * b + 2] / sums[4 * b + 3])};
        linear_to_cielab(mean, &lab[3 * b]);
    }
    return lab;
}

std::vector<float> block_differences(const std::vector<float>& lab_a, const std::vector<float>& lab_b) {
    std::vector<float> differences(lab_a.size() / 3);
    for (size_t b = 0; b < differences.size(); ++b) {
        differences[b] = ciede2000(&lab_a[3 * b], &lab_b[3 * b]);
    }
    return differences;
}
