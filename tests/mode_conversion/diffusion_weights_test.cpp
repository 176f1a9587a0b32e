// The error diffusion's weights, each pinned by a picture small enough to
// check by hand: Floyd and Steinberg's 7/16 ahead, 3/16, 5/16 and 1/16 on
// the next row, which runs the other way.
//
// In the style of the dense palettes (square roots, the error limited), the
// nearest of black and white is found on the square roots, so
// a grey level below 1/4 (linear light) becomes black. A source pixel of
// 0.24 becomes black and passes on 0.24 times each weight; a probe pixel
// that gets weight w of it lies 0.0005 above or below 1/4 - 0.24 w, so it
// becomes white or black only with that weight, to within 0.002 of it. A
// pixel of exact black has no error to pass on and takes none (its error
// limit is its distance from black), so it parts the source and the probe
// from everything else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pcximg/convert/dither.h"

using namespace pcximg;

namespace {

constexpr float SOURCE = 0.24f;
constexpr float THRESHOLD = 0.25f;
constexpr float MARGIN = 0.0005f;
constexpr char S = 'S'; // the source
constexpr char P = 'P'; // the probe

struct WeightCase {
    const char* title;
    float weight;
    std::vector<std::string> rows; // the first row runs left to right, the second right to left
};

// '.' is exact black.
const WeightCase CASES[] = {
    {"ahead", 7.0f / 16, {"SP"}},
    {"below_behind", 3.0f / 16, {".S.", "P.."}},
    {"below", 5.0f / 16, {".S.", ".P."}},
    {"below_ahead", 1.0f / 16, {".S.", "..P"}},
    // The second row starts at the right: its source's error goes left.
    {"ahead_on_the_row_back", 7.0f / 16, {"...", ".PS"}},
};

void PrintTo(const WeightCase& c, std::ostream* out) { *out << c.title; }

// The entry each pixel is given, with the probe `offset` above its level.
std::vector<int> dither(const WeightCase& c, float offset) {
    const int width = static_cast<int>(c.rows[0].size());
    const int height = static_cast<int>(c.rows.size());
    const float probe = THRESHOLD - SOURCE * c.weight + offset;
    std::vector<float> linear;
    for (const std::string& row : c.rows) {
        for (const char pixel : row) {
            const float level = pixel == S ? SOURCE : pixel == P ? probe : 0.0f;
            linear.insert(linear.end(), {level, level, level});
        }
    }
    const uint8_t black_and_white[6] = {0, 0, 0, 255, 255, 255};
    DitherPalette palette;
    make_dither_palette(black_and_white, 2, DIFFUSE_ROOTS_LIMITED, &palette);
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 0xFF);
    EXPECT_EQ(dither_picture(linear.data(), width, height, &palette, DitherMethod::DIFFUSION, indices.data(), nullptr),
              1);
    return std::vector<int>(indices.begin(), indices.end());
}

// Black everywhere, but white at the probe when `white`.
std::vector<int> expected(const WeightCase& c, bool white) {
    std::vector<int> entries;
    for (const std::string& row : c.rows) {
        for (const char pixel : row) {
            entries.push_back(pixel == P && white ? 1 : 0);
        }
    }
    return entries;
}

struct DiffusionWeights : testing::TestWithParam<WeightCase> {};

TEST_P(DiffusionWeights, TheProbeCrossesToWhiteWithItsWeightExactly) {
    const WeightCase& c = GetParam();
    EXPECT_EQ(dither(c, MARGIN), expected(c, true)) << "a weight below " << c.weight;
    EXPECT_EQ(dither(c, -MARGIN), expected(c, false)) << "a weight above " << c.weight;
}

INSTANTIATE_TEST_SUITE_P(FloydSteinberg, DiffusionWeights, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
