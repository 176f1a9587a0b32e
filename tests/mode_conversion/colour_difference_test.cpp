// The quality measure: CIEDE2000 against the published test pairs of Sharma,
// Wu and Dalal, and the blurred mean difference of whole pictures.
#include <gtest/gtest.h>

#include <vector>

#include "pcximg/convert/colour_difference.h"
#include "pcximg/convert/colour_space.h"

using namespace pcximg;

namespace {

struct Pair {
    float lab1[3];
    float lab2[3];
    float difference;
};

TEST(ColourDifference, CiedeTwoThousandOfThePublishedPairs) {
    const Pair pairs[] = {
        {{50.0f, 2.6772f, -79.7751f}, {50.0f, 0.0f, -82.7485f}, 2.0425f},
        {{50.0f, 0.0f, 0.0f}, {50.0f, -1.0f, 2.0f}, 2.3669f},
        {{50.0f, 2.5f, 0.0f}, {73.0f, 25.0f, -18.0f}, 27.1492f},
        {{50.0f, 2.5f, 0.0f}, {50.0f, 0.0f, -2.5f}, 4.3065f},
        {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644f},
        {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082f},
        {{90.8027f, -2.0831f, 1.4410f}, {91.1528f, -1.6435f, 0.0447f}, 1.4441f},
    };
    for (const Pair& p : pairs) {
        EXPECT_NEAR(ciede2000(p.lab1, p.lab2), p.difference, 1e-4f);
        EXPECT_NEAR(ciede2000(p.lab2, p.lab1), p.difference, 1e-4f) << "symmetric";
    }
}

TEST(ColourDifference, WhiteIsTheReferenceWhite) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    float lab[3];
    linear_to_cielab(white, lab);
    EXPECT_NEAR(lab[0], 100.0f, 1e-3f);
    EXPECT_NEAR(lab[1], 0.0f, 1e-2f);
    EXPECT_NEAR(lab[2], 0.0f, 1e-2f);
}

// A fine black-and-white checkerboard looks like the grey of the same light:
// after the blur it is far closer to that grey than to the sRGB midpoint.
TEST(ColourDifference, TheBlurAveragesLight) {
    constexpr int size = 32;
    std::vector<uint8_t> checker(size * size * 3);
    for (int i = 0; i < size * size; ++i) {
        const uint8_t v = ((i % size) + (i / size)) % 2 ? 255 : 0;
        checker[3 * i] = checker[3 * i + 1] = checker[3 * i + 2] = v;
    }
    const std::vector<uint8_t> same_light(size * size * 3, linear_to_srgb(0.5f)); // 188
    const std::vector<uint8_t> midpoint(size * size * 3, 128);
    double to_light = -1.0;
    double to_midpoint = -1.0;
    ASSERT_EQ(blurred_difference(checker.data(), same_light.data(), size, size, &to_light), 1);
    ASSERT_EQ(blurred_difference(checker.data(), midpoint.data(), size, size, &to_midpoint), 1);
    EXPECT_LT(to_light, 1.5);
    EXPECT_GT(to_midpoint, 10.0);
    double none = -1.0;
    ASSERT_EQ(blurred_difference(checker.data(), checker.data(), size, size, &none), 1);
    EXPECT_EQ(none, 0.0);
}

} // namespace
