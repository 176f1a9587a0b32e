// convert_for_mode: the file layout of each mode, the size the picture takes
// (cut, or scaled to fit with the monitor's shape), colours the mode holds
// kept exactly, refusals, and dithers that earn their keep under the
// quality measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "pcximg/colour_difference.h"
#include "pcximg/mode_conversion.h"
#include "pcximg/pc_colours.h"
#include "tests/mode_conversion/mode_pictures.h"

namespace {

struct Converted {
    int ok = 0;
    Picture* indexed = nullptr;
    Picture* screen = nullptr;
    PcxWriteLayout layout{};
    ~Converted() {
        picture_free(indexed);
        picture_free(screen);
    }
};

void convert(const Picture* picture, int16_t mode, int adapter, int dither, int fit, Converted* out) {
    const ModeConversion how{mode, adapter, dither, fit};
    out->ok = convert_for_mode(picture, &how, &out->indexed, &out->layout, &out->screen);
}

struct LayoutCase {
    int16_t mode;
    int adapter;
    int bits_per_pixel;
    int planes;
    int trailer;
    std::set<int> values; // the pixel values the mode shows apart
};

TEST(ConvertForMode, WritesEachModesLayout) {
    const LayoutCase cases[] = {
        {4, ADAPTER_CGA, 2, 1, 0, {0, 1, 2, 3}},
        {5, ADAPTER_EGA, 2, 1, 0, {0, 1, 2, 3}},
        {6, ADAPTER_VGA, 1, 1, 0, {0, 1}},
        {13, ADAPTER_EGA, 1, 4, 0, {}},
        {14, ADAPTER_VGA, 1, 4, 0, {}},
        {15, ADAPTER_EGA, 1, 4, 0, {0, 1, 4, 5}}, // planes 0 and 2 are the ones shown
        {15, ADAPTER_VGA, 1, 4, 0, {0, 1, 4, 5}},
        {16, ADAPTER_EGA, 1, 4, 0, {}},
        {17, ADAPTER_VGA, 1, 1, 0, {0, 1}},
        {18, ADAPTER_VGA, 1, 4, 0, {}},
        {19, ADAPTER_VGA, 8, 1, 1, {}},
    };
    Picture* photo = make_photo(120, 90);
    ASSERT_NE(photo, nullptr);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Converted out;
        convert(photo, c.mode, c.adapter, DITHER_DIFFUSION, 0, &out);
        ASSERT_EQ(out.ok, 1);
        EXPECT_EQ(out.layout.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(out.layout.planes, c.planes);
        EXPECT_EQ(out.layout.write_trailer, c.trailer);
        EXPECT_EQ(out.layout.has_header_palette, 1);
        if (!c.values.empty()) {
            std::set<int> used(out.indexed->pixels, out.indexed->pixels + 120 * 90);
            for (int value : used) {
                EXPECT_EQ(c.values.count(value), 1u) << "pixel value " << value;
            }
            EXPECT_EQ(used.size(), c.values.size()) << "a photograph uses every value the mode shows";
        }
    }
    picture_free(photo);
}

struct SizeCase {
    int16_t mode;
    int width;
    int height;
    int fit;
    int expected_width;
    int expected_height;
};

// A white picture: with --fit the file holds the whole screen, the picture
// the white part centred on a black band.
Picture* white_picture(int width, int height) {
    Picture* picture = picture_create(width, height, PIXELS_RGB);
    std::memset(picture->pixels, 255, static_cast<size_t>(width) * height * 3);
    return picture;
}

// The smallest rectangle of the screen's white pixels: x, y, width, height.
std::vector<int> white_box(const Picture* screen) {
    int left = screen->width;
    int top = screen->height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < screen->height; ++y) {
        for (int x = 0; x < screen->width; ++x) {
            const uint8_t* p = screen->pixels + 3 * (static_cast<long>(y) * screen->width + x);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

TEST(ConvertForMode, CutsToTheScreenOrFitsWithTheMonitorsShape) {
    const SizeCase cases[] = {
        {13, 700, 500, 0, 320, 200}, {13, 100, 50, 0, 100, 50},
        {13, 640, 480, 1, 320, 200}, // 4:3 fills the 320 x 200 screen of tall pixels
        {18, 400, 400, 1, 480, 480}, // square pixels: a square stays square
        {14, 1000, 100, 1, 640, 27}, // 640 x 200 pixels are 2.4 times as tall as wide
        {16, 100, 1000, 1, 48, 350}, {19, 32, 24, 1, 320, 200},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Picture* picture = c.fit ? white_picture(c.width, c.height) : make_drawing(c.width, c.height);
        Converted out;
        convert(picture, c.mode, ADAPTER_VGA, DITHER_NONE, c.fit, &out);
        picture_free(picture);
        ASSERT_EQ(out.ok, 1);
        if (!c.fit) {
            EXPECT_EQ(out.indexed->width, c.expected_width);
            EXPECT_EQ(out.indexed->height, c.expected_height);
            continue;
        }
        EXPECT_EQ(out.indexed->width, out.screen->width);
        EXPECT_EQ(out.indexed->height, out.screen->height);
        const std::vector<int> centred = {(out.screen->width - c.expected_width) / 2,
                                          (out.screen->height - c.expected_height) / 2, c.expected_width,
                                          c.expected_height};
        EXPECT_EQ(white_box(out.screen), centred);
    }
}

TEST(ConvertForMode, TheScreenOutsideThePictureShowsPixelValueZero) {
    Picture* picture = make_photo(50, 40);
    Converted out;
    convert(picture, 18, ADAPTER_VGA, DITHER_DIFFUSION, 0, &out);
    picture_free(picture);
    ASSERT_EQ(out.ok, 1);
    ASSERT_EQ(out.screen->width, 640);
    ASSERT_EQ(out.screen->height, 480);
    const uint8_t* zero = out.indexed->palette;
    EXPECT_EQ(std::memcmp(out.screen->pixels + 3 * (10 * 640 + 300), zero, 3), 0);
    EXPECT_EQ(std::memcmp(out.screen->pixels + 3 * (400 * 640 + 20), zero, 3), 0);
}

// A picture of the colours the mode shows comes out unchanged, dithered or not.
TEST(ConvertForMode, KeepsColoursTheModeShows) {
    Picture* picture = picture_create(64, 32, PIXELS_RGB);
    ASSERT_NE(picture, nullptr);
    for (int i = 0; i < 64 * 32; ++i) {
        std::memcpy(picture->pixels + 3 * i, PC_COLOURS[(i / 7 + i / 64) % PC_COLOUR_COUNT], 3);
    }
    for (int dither : {DITHER_DIFFUSION, DITHER_ORDERED, DITHER_NONE}) {
        for (int adapter : {ADAPTER_EGA, ADAPTER_VGA}) {
            SCOPED_TRACE("dither " + std::to_string(dither) + " adapter " + std::to_string(adapter));
            Converted out;
            convert(picture, 13, adapter, dither, 0, &out);
            ASSERT_EQ(out.ok, 1);
            for (int y = 0; y < 32; ++y) {
                ASSERT_EQ(std::memcmp(out.screen->pixels + 3 * y * 320, picture->pixels + 3 * y * 64, 3 * 64), 0)
                    << "line " << y;
            }
        }
    }
    picture_free(picture);
}

TEST(ConvertForMode, TransparentPixelsShowBlack) {
    Picture* picture = picture_create(16, 16, PIXELS_RGBA);
    ASSERT_NE(picture, nullptr);
    for (int i = 0; i < 16 * 16; ++i) {
        picture->pixels[4 * i] = 255; // red, fully transparent
    }
    Converted out;
    convert(picture, 19, ADAPTER_VGA, DITHER_DIFFUSION, 0, &out);
    picture_free(picture);
    ASSERT_EQ(out.ok, 1);
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(out.screen->pixels + 3 * (5 * 320 + 5), black, 3), 0);
}

TEST(ConvertForMode, RefusesModesTheAdapterLacksAndUnknownDithers) {
    Picture* picture = make_photo(20, 20);
    const struct {
        int16_t mode;
        int adapter;
        int dither;
    } refused[] = {{13, ADAPTER_CGA, DITHER_DIFFUSION},
                   {17, ADAPTER_EGA, DITHER_DIFFUSION},
                   {19, ADAPTER_EGA, DITHER_NONE},
                   {7, ADAPTER_VGA, DITHER_NONE},
                   {18, ADAPTER_VGA, 3},
                   {4, ADAPTER_HERCULES, DITHER_NONE}};
    for (const auto& r : refused) {
        SCOPED_TRACE("mode " + std::to_string(r.mode));
        Picture unused{};
        Picture* indexed = &unused; // both set to null on a refusal
        Picture* screen = &unused;
        PcxWriteLayout layout{};
        const ModeConversion how{r.mode, r.adapter, r.dither, 0};
        EXPECT_EQ(convert_for_mode(picture, &how, &indexed, &layout, &screen), 0);
        EXPECT_EQ(indexed, nullptr);
        EXPECT_EQ(screen, nullptr);
    }
    picture_free(picture);
}

double shown_difference(const Picture* picture, int16_t mode, int adapter, int dither) {
    Converted out;
    convert(picture, mode, adapter, dither, 0, &out);
    EXPECT_EQ(out.ok, 1);
    // The part of the screen the picture covers, against the picture.
    std::vector<uint8_t> shown(static_cast<size_t>(picture->width) * picture->height * 3);
    for (int y = 0; y < picture->height; ++y) {
        std::memcpy(&shown[static_cast<size_t>(y) * picture->width * 3],
                    out.screen->pixels + static_cast<size_t>(y) * out.screen->width * 3,
                    static_cast<size_t>(picture->width) * 3);
    }
    double mean = -1.0;
    EXPECT_EQ(blurred_difference(shown.data(), picture->pixels, picture->width, picture->height, &mean), 1);
    return mean;
}

// Dithering is what makes few colours look like many: both dithers must
// come out closer than the nearest colours alone, on fixed and free palettes.
TEST(ConvertForMode, DithersComeCloserThanNearestColours) {
    Picture* photo = make_photo(160, 120);
    for (const auto& [mode, adapter] :
         {std::pair<int16_t, int>{4, ADAPTER_CGA}, {13, ADAPTER_EGA}, {18, ADAPTER_VGA}, {16, ADAPTER_EGA}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const double none = shown_difference(photo, mode, adapter, DITHER_NONE);
        EXPECT_LT(shown_difference(photo, mode, adapter, DITHER_DIFFUSION), none);
        EXPECT_LT(shown_difference(photo, mode, adapter, DITHER_ORDERED), none);
    }
    picture_free(photo);
}

} // namespace
