// The kit's own sample pictures, written by our encoder, read back by
// independent codecs: they must see the pixels our decoder sees, and hedrix
// must report each header as it is stored.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/crosscheck/crosscheck_support.h"
#include "tests/support/kit_samples.h"

using namespace pcximg;

namespace {

// The screen of each video mode a sample is made for, and its line layout.
const std::map<int, ExpectedLayout> MODE_LAYOUTS = {
    {4, {320, 200, 2, 1}},  {5, {320, 200, 2, 1}},  {6, {640, 200, 1, 1}},  {13, {320, 200, 1, 4}},
    {14, {640, 200, 1, 4}}, {15, {640, 350, 1, 4}}, {16, {640, 350, 1, 4}}, {17, {640, 480, 1, 1}},
    {18, {640, 480, 1, 4}}, {19, {320, 200, 8, 1}},
};

enum Comparison { EXACT, PARTITION };

// Which codecs read which layout, and how their colours compare with ours.
// Two-colour files: ImageMagick inverts, Pillow and FFmpeg use pure black and
// white, so only the division into pixels can agree. CGA files carry
// settings in the palette bytes, and Pillow does not read 2-bit files.
std::vector<std::pair<std::string, Comparison>> oracles_for(const DecodedPicture& picture) {
    if (picture.bits_per_pixel == 2 && picture.planes == 1) {
        return {{"pcxtoppm", PARTITION}, {"convert", PARTITION}, {"ffmpeg", PARTITION}};
    }
    if (picture.bits_per_pixel == 1 && picture.planes == 1) {
        return {{"pcxtoppm", EXACT}, {"convert", PARTITION}, {"pillow", PARTITION}, {"ffmpeg", PARTITION}};
    }
    return {{"pcxtoppm", EXACT}, {"convert", EXACT}, {"pillow", EXACT}, {"ffmpeg", EXACT}};
}

class OurSamples : public ::testing::Test {
protected:
    ScratchDir dir;
    std::vector<KitSample> samples = make_kit_samples(dir.path);
};

TEST_F(OurSamples, CoverEveryLayoutOfTheVideoModes) {
    std::set<std::pair<int, int>> layouts;
    for (const KitSample& sample : samples) {
        SCOPED_TRACE(sample.name);
        ASSERT_TRUE(MODE_LAYOUTS.count(sample.mode)) << "mode " << sample.mode;
        const ExpectedLayout& screen = MODE_LAYOUTS.at(sample.mode);
        const Bytes file = read_bytes(dir.file(sample.name));
        const DecodedPicture picture = decode_picture(dir.file(sample.name));
        ASSERT_TRUE(picture.ok);
        EXPECT_EQ(picture.width, screen.width);
        EXPECT_EQ(picture.height, screen.height);
        EXPECT_EQ(picture.bits_per_pixel, screen.bits_per_pixel);
        EXPECT_EQ(picture.planes, screen.planes);
        EXPECT_EQ(file[1], PCX_VERSION_3_0);
        EXPECT_EQ((file[66] | file[67] << 8) % 2, 0) << "bytes_per_line must be even";
        EXPECT_EQ(picture.has_trailer, picture.bits_per_pixel == 8);
        // Recognisable content uses every colour the mode shows: all the
        // layout has, but in mode 15 only values 0, 1, 4 and 5 (planes 0 and 2).
        const std::set<uint32_t> colours(picture.values.begin(), picture.values.end());
        if (sample.mode == 15) {
            EXPECT_EQ(colours, (std::set<uint32_t>{0, 1, 4, 5}));
        } else {
            EXPECT_EQ(colours.size(), 1u << (picture.bits_per_pixel * picture.planes));
        }
        layouts.emplace(picture.bits_per_pixel, picture.planes);
    }
    const std::set<std::pair<int, int>> needed = {{2, 1}, {1, 1}, {1, 4}, {8, 1}};
    EXPECT_EQ(layouts, needed);
}

TEST_F(OurSamples, DecodeToTheSamePixelsInIndependentCodecs) {
    ASSERT_FALSE(samples.empty());
    for (const KitSample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const DecodedPicture ours = decode_picture(dir.file(sample.name));
        ASSERT_TRUE(ours.ok);
        int checked = 0;
        for (const auto& [tool, comparison] : oracles_for(ours)) {
            if (!oracle_available(tool)) {
                continue;
            }
            SCOPED_TRACE(tool);
            int width = 0, height = 0;
            const Bytes theirs = oracle_rgb(tool, dir.file(sample.name), &width, &height);
            ASSERT_EQ(width, ours.width);
            ASSERT_EQ(height, ours.height);
            EXPECT_EQ(comparison == EXACT ? rgb_mismatch(ours.rgb, theirs, width)
                                          : partition_mismatch(ours.values, theirs, width),
                      "");
            checked++;
        }
        if (checked < 2) {
            GTEST_SKIP() << "fewer than two independent PCX decoders are installed";
        }
    }
}

TEST_F(OurSamples, HedrixReportsTheirHeaders) {
    if (!header_oracles_available()) {
        GTEST_SKIP() << "netpbm or ImageMagick is not installed";
    }
    for (const KitSample& sample : samples) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(hedrix_report_mismatch(dir.path, sample.name, MODE_LAYOUTS.at(sample.mode)), "");
    }
}

} // namespace
