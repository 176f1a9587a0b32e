// The polish of a diffusion: it brings the blurred screen closer to the
// blurred picture by the measure the conversion is judged by, leaves a
// picture the palette shows exactly alone, and leaves the palettes it is not
// for as the diffusion made them.
#include <gtest/gtest.h>

#include <vector>

#include "pcximg/convert/colour_difference.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/dither.h"
#include "pcximg/convert/dither_polish.h"

using namespace pcximg;

namespace {

constexpr int WIDTH = 96;
constexpr int HEIGHT = 64;

// The EGA's sixteen colours of the 200-line modes.
const uint8_t SIXTEEN[16 * 3] = {0,  0,   0,   0,   0,   170, 0,   170, 0,  0,   170, 170, 170, 0,   0,   170,
                                 0,  170, 170, 85,  0,   170, 170, 170, 85, 85,  85,  85,  85,  255, 85,  255,
                                 85, 85,  255, 255, 255, 85,  85,  255, 85, 255, 255, 255, 85,  255, 255, 255};

// A smooth field: hue across, lightness down, which no entry shows.
std::vector<float> smooth_field() {
    std::vector<float> linear;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const float across = static_cast<float>(x) / (WIDTH - 1);
            const float down = static_cast<float>(y) / (HEIGHT - 1);
            linear.insert(linear.end(), {down * across, down * (1.0f - across) * 0.6f, down * 0.3f + 0.05f});
        }
    }
    return linear;
}

std::vector<uint8_t> to_srgb(const std::vector<float>& linear) {
    std::vector<uint8_t> srgb(linear.size());
    for (size_t i = 0; i < linear.size(); ++i) {
        srgb[i] = linear_to_srgb(linear[i]);
    }
    return srgb;
}

std::vector<uint8_t> screen_of(const std::vector<uint8_t>& indices, const uint8_t* rgb) {
    std::vector<uint8_t> screen;
    for (const uint8_t entry : indices) {
        screen.insert(screen.end(), rgb + 3 * entry, rgb + 3 * entry + 3);
    }
    return screen;
}

double difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double mean = -1.0;
    EXPECT_EQ(blurred_difference(a.data(), b.data(), WIDTH, HEIGHT, &mean), 1);
    return mean;
}

std::vector<uint8_t> diffused(const std::vector<float>& linear, const DitherPalette& palette) {
    std::vector<uint8_t> indices(static_cast<size_t>(WIDTH) * HEIGHT);
    EXPECT_EQ(dither_picture(linear.data(), WIDTH, HEIGHT, &palette, DitherMethod::DIFFUSION, indices.data(), nullptr),
              1);
    return indices;
}

TEST(DitherPolish, BringsTheBlurredScreenCloserThanTheDiffusion) {
    const std::vector<float> linear = smooth_field();
    const std::vector<uint8_t> picture = to_srgb(linear);
    for (const DiffusionStyle style : {DIFFUSE_LINEAR, DIFFUSE_ROOTS_LIMITED, DIFFUSE_NEAREST}) {
        SCOPED_TRACE(style);
        DitherPalette palette;
        make_dither_palette(SIXTEEN, 16, style, &palette);
        std::vector<uint8_t> indices = diffused(linear, palette);
        const double before = difference(picture, screen_of(indices, SIXTEEN));
        ASSERT_EQ(polish_dither(linear.data(), WIDTH, HEIGHT, &palette, indices.data()), 1);
        const double after = difference(picture, screen_of(indices, SIXTEEN));
        EXPECT_LT(after, before * 0.95) << "before " << before << ", after " << after;
    }
}

// Every pixel on an entry's colour: there is nothing to mend, and a
// polish that moved a pixel would dither a flat colour.
TEST(DitherPolish, LeavesAPictureOfTheEntriesColoursAlone) {
    LinearTable table;
    make_linear_table(&table);
    std::vector<float> linear;
    std::vector<uint8_t> expected;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const int entry = (x / 7 + y / 5 * 3) % 16;
            expected.push_back(static_cast<uint8_t>(entry));
            for (int c = 0; c < 3; ++c) {
                linear.push_back(table.of[SIXTEEN[3 * entry + c]]);
            }
        }
    }
    DitherPalette palette;
    make_dither_palette(SIXTEEN, 16, DIFFUSE_LINEAR, &palette);
    std::vector<uint8_t> indices = diffused(linear, palette);
    ASSERT_EQ(indices, expected);
    ASSERT_EQ(polish_dither(linear.data(), WIDTH, HEIGHT, &palette, indices.data()), 1);
    EXPECT_EQ(indices, expected);
}

// The polish mixes only entries already used near a pixel: a far colour
// that lowers the blurred difference now and then (the sky's dark red)
// would show as a speckle. A smooth blue-grey sky above a dark red ground:
// no dark red comes into the sky that the diffusion did not put there.
TEST(DitherPolish, BringsNoFarColourIntoASmoothArea) {
    std::vector<float> linear;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const float across = static_cast<float>(x) / (WIDTH - 1);
            if (y < HEIGHT / 2) {
                linear.insert(linear.end(), {0.03f + 0.05f * across, 0.06f + 0.04f * across, 0.35f - 0.1f * across});
            } else {
                linear.insert(linear.end(), {0.09f, 0.0f, 0.0f});
            }
        }
    }
    DitherPalette palette;
    make_dither_palette(SIXTEEN, 16, DIFFUSE_LINEAR, &palette);
    std::vector<uint8_t> indices = diffused(linear, palette);
    constexpr int DARK_RED = 4; // 170, 0, 0
    auto reds_in_sky = [&indices]() {
        long reds = 0;
        for (int y = 0; y < HEIGHT / 2 - 4; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                reds += indices[static_cast<size_t>(y) * WIDTH + x] == DARK_RED;
            }
        }
        return reds;
    };
    const long before = reds_in_sky();
    ASSERT_EQ(polish_dither(linear.data(), WIDTH, HEIGHT, &palette, indices.data()), 1);
    EXPECT_LE(reds_in_sky(), before);
}

// A palette of more entries than it polishes stays as the diffusion made it
// (mode 19's speed depends on that).
TEST(DitherPolish, LeavesLargePalettesAlone) {
    const std::vector<float> linear = smooth_field();
    std::vector<uint8_t> many(3 * (MOST_POLISHED_ENTRIES + 1));
    for (size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<uint8_t>(i * 37 % 256);
    }
    DitherPalette palette;
    make_dither_palette(many.data(), MOST_POLISHED_ENTRIES + 1, DIFFUSE_LINEAR, &palette);
    const std::vector<uint8_t> before = diffused(linear, palette);
    std::vector<uint8_t> indices = before;
    ASSERT_EQ(polish_dither(linear.data(), WIDTH, HEIGHT, &palette, indices.data()), 1);
    EXPECT_EQ(indices, before);
}

} // namespace
