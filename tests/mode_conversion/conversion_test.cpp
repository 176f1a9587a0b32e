// convert_for_mode: the file layout of each mode, the size the picture takes
// (cut, or scaled to fit with the monitor's shape), colours the mode holds
// kept exactly, refusals, and dithers that earn their keep under the
// quality measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pcximg/convert/colour_difference.h"
#include "pcximg/convert/mode_conversion.h"
#include "pcximg/format/pc_colours.h"
#include "tests/mode_conversion/mode_pictures.h"

using namespace pcximg;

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

void convert(const Picture* picture, int16_t mode, AdapterKind adapter, DitherMethod dither, int fit, Converted* out) {
    const ModeConversion how{mode, adapter, dither, fit};
    out->ok = convert_for_mode(picture, &how, &out->indexed, &out->layout, &out->screen);
}

struct LayoutCase {
    int16_t mode;
    AdapterKind adapter;
    int bits_per_pixel;
    int planes;
    int trailer;
    std::set<int> values; // the pixel values the mode shows apart
};

TEST(ConvertForMode, WritesEachModesLayout) {
    const LayoutCase cases[] = {
        {4, AdapterKind::CGA, 2, 1, 0, {0, 1, 2, 3}},
        {5, AdapterKind::EGA, 2, 1, 0, {0, 1, 2, 3}},
        {6, AdapterKind::VGA, 1, 1, 0, {0, 1}},
        {13, AdapterKind::EGA, 1, 4, 0, {}},
        {14, AdapterKind::VGA, 1, 4, 0, {}},
        {15, AdapterKind::EGA, 1, 4, 0, {0, 1, 4, 5}}, // planes 0 and 2 are the ones shown
        {15, AdapterKind::VGA, 1, 4, 0, {0, 1, 4, 5}},
        {16, AdapterKind::EGA, 1, 4, 0, {}},
        {17, AdapterKind::VGA, 1, 1, 0, {0, 1}},
        {18, AdapterKind::VGA, 1, 4, 0, {}},
        {19, AdapterKind::VGA, 8, 1, 1, {}},
    };
    Picture* photo = make_photo(120, 90);
    ASSERT_NE(photo, nullptr);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Converted out;
        convert(photo, c.mode, c.adapter, DitherMethod::DIFFUSION, 0, &out);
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
    Picture* picture = picture_create(width, height, PixelFormat::RGB);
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
        convert(picture, c.mode, AdapterKind::VGA, DitherMethod::NONE, c.fit, &out);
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
    convert(picture, 18, AdapterKind::VGA, DitherMethod::DIFFUSION, 0, &out);
    picture_free(picture);
    ASSERT_EQ(out.ok, 1);
    ASSERT_EQ(out.screen->width, 640);
    ASSERT_EQ(out.screen->height, 480);
    const uint8_t* zero = out.indexed->palette;
    EXPECT_EQ(std::memcmp(out.screen->pixels + 3 * (10 * 640 + 300), zero, 3), 0);
    EXPECT_EQ(std::memcmp(out.screen->pixels + 3 * (400 * 640 + 20), zero, 3), 0);
}

// Pixel art: blocks of 3 x 2 pixels, each one of `count` colours.
Picture* make_pixel_art(int width, int height, const std::vector<std::array<uint8_t, 3>>& colours) {
    Picture* picture = picture_create(width, height, PixelFormat::RGB);
    for (int y = 0; picture != nullptr && y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t block = static_cast<size_t>((x / 3) * 7 + (y / 2) * 3 + (x / 3) * (y / 2) / 5);
            std::memcpy(picture->pixels + 3 * (static_cast<long>(y) * width + x),
                        colours[block % colours.size()].data(), 3);
        }
    }
    return picture;
}

// What the DAC shows of a component: its six bits, repeated into the low two.
uint8_t dac_shown(uint8_t component) {
    int best = 0;
    for (int v = 1; v < 64; ++v) {
        if (std::abs(v * 4 + v / 16 - component) < std::abs(best * 4 + best / 16 - component)) {
            best = v;
        }
    }
    return static_cast<uint8_t>(best * 4 + best / 16);
}

// Colours spread over the cube by a fixed rule, each shown as a DAC colour of
// its own (two that the DAC shows as one are shades, which get dithered).
std::vector<std::array<uint8_t, 3>> scattered_colours(int count) {
    std::vector<std::array<uint8_t, 3>> colours;
    std::set<std::array<uint8_t, 3>> shown;
    uint32_t state = 2463534242u;
    while (static_cast<int>(colours.size()) < count) {
        std::array<uint8_t, 3> c{};
        for (uint8_t& component : c) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            component = static_cast<uint8_t>(state >> 24);
        }
        if (shown.insert({dac_shown(c[0]), dac_shown(c[1]), dac_shown(c[2])}).second) {
            colours.push_back(c);
        }
    }
    return colours;
}

std::vector<std::array<uint8_t, 3>> pc_colours(std::initializer_list<int> numbers) {
    std::vector<std::array<uint8_t, 3>> colours;
    for (int n : numbers) {
        colours.push_back({PC_COLOURS[n][0], PC_COLOURS[n][1], PC_COLOURS[n][2]});
    }
    return colours;
}

struct ExactCase {
    const char* name;
    int16_t mode;
    AdapterKind adapter;
    std::vector<std::array<uint8_t, 3>> colours;
};

// A picture of colours the palette shows comes out with exactly those colours
// (as the DAC's six bits show them), pixel for pixel, whatever the dither:
// on fixed palettes the set that holds them is chosen, a free palette takes
// them as its entries.
TEST(ConvertForMode, KeepsEveryColourThePaletteShows) {
    const ExactCase cases[] = {
        {"the 16 colours, fixed", 13, AdapterKind::EGA,
         pc_colours({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {"a few of the 16", 14, AdapterKind::VGA, pc_colours({0, 4, 12, 14, 15})},
        {"a CGA colour set", 4, AdapterKind::CGA, pc_colours({1, 11, 13, 15})},
        {"black and a colour", 6, AdapterKind::CGA, pc_colours({0, 12})},
        {"the EGA's 64 colours, 11 of them",
         16,
         AdapterKind::EGA,
         {{0x00, 0x00, 0x55},
          {0x55, 0xAA, 0xFF},
          {0xAA, 0x55, 0x55},
          {0xFF, 0xAA, 0x00},
          {0x00, 0x55, 0x00},
          {0x55, 0x00, 0xAA},
          {0xAA, 0xFF, 0xAA},
          {0xFF, 0xFF, 0xAA},
          {0x55, 0x55, 0x00},
          {0x00, 0xAA, 0x55},
          {0xFF, 0x00, 0x55}}},
        {"29 colours of pixel art", 19, AdapterKind::VGA, scattered_colours(29)},
        {"256 colours", 19, AdapterKind::VGA, scattered_colours(256)},
        {"16 colours of the DAC", 18, AdapterKind::VGA, scattered_colours(16)},
        {"four greys", 15, AdapterKind::EGA, {{0, 0, 0}, {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xFF}}},
    };
    for (const ExactCase& c : cases) {
        Picture* picture = make_pixel_art(150, 96, c.colours);
        ASSERT_NE(picture, nullptr);
        for (DitherMethod dither : {DitherMethod::DIFFUSION, DitherMethod::ORDERED, DitherMethod::NONE}) {
            SCOPED_TRACE(std::string(c.name) + ", dither " + std::to_string(static_cast<int>(dither)));
            Converted out;
            convert(picture, c.mode, c.adapter, dither, 0, &out);
            ASSERT_EQ(out.ok, 1);
            long wrong = 0;
            std::set<std::array<uint8_t, 3>> shown;
            for (int y = 0; y < picture->height; ++y) {
                for (int x = 0; x < picture->width; ++x) {
                    const uint8_t* want = picture->pixels + 3 * (y * picture->width + x);
                    const uint8_t* got = out.screen->pixels + 3 * (y * out.screen->width + x);
                    for (int k = 0; k < 3; ++k) {
                        const uint8_t expected = c.adapter == AdapterKind::VGA ? dac_shown(want[k]) : want[k];
                        wrong += got[k] != expected;
                    }
                    shown.insert({got[0], got[1], got[2]});
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(shown.size(), c.colours.size());
        }
        picture_free(picture);
    }
}

// A dark gradient (a night sky) of more colours than the palette holds,
// though they fill only a few bins of a few bits a component: in mode 18
// every entry is spent on it, in mode 19 (more entries than the DAC
// colours it reaches) nearly every colour the DAC can show of it is shown.
TEST(ConvertForMode, DarkGradientsGetTheirColours) {
    Picture* sky = picture_create(320, 200, PixelFormat::RGB);
    ASSERT_NE(sky, nullptr);
    std::set<std::array<uint8_t, 3>> reached;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = sky->pixels + 3 * (y * 320 + x);
            p[0] = static_cast<uint8_t>(x * 24 / 320);
            p[1] = static_cast<uint8_t>(y * 20 / 200);
            p[2] = static_cast<uint8_t>(24 + (x + 2 * y) * 60 / 720);
            reached.insert({dac_shown(p[0]), dac_shown(p[1]), dac_shown(p[2])});
        }
    }
    for (const auto& [mode, least] : {std::pair<int16_t, size_t>{18, 16}, {19, reached.size() * 9 / 10}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Converted out;
        convert(sky, mode, AdapterKind::VGA, DitherMethod::DIFFUSION, 0, &out);
        ASSERT_EQ(out.ok, 1);
        std::set<std::array<uint8_t, 3>> shown;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                const uint8_t* p = out.screen->pixels + 3 * (y * out.screen->width + x);
                shown.insert({p[0], p[1], p[2]});
            }
        }
        EXPECT_GE(shown.size(), least);
    }
    picture_free(sky);
}

// A DAC colour from its six bits.
std::array<uint8_t, 3> dac_colour(int red, int green, int blue) {
    auto eight = [](int v) { return static_cast<uint8_t>(v * 4 + v / 16); };
    return {eight(red), eight(green), eight(blue)};
}

// Line art as a drawing program gives it: lines in black and in the
// patches' colours with blended edges (many colours) on white, and patches of
// those flat colours, two of them near each other.
Picture* make_line_art(int width, int height, const std::vector<std::array<uint8_t, 3>>& patches) {
    Picture* picture = picture_create(width, height, PixelFormat::RGB);
    for (int y = 0; picture != nullptr && y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<uint8_t, 3> colour{255, 255, 255};
            for (int line = 0; line < 12; ++line) {
                const double distance = std::abs(0.6 * x + 40.0 * line - y - 150.0) / std::sqrt(1.36);
                const double ink = std::clamp(1.5 - distance, 0.0, 1.0);
                const std::array<uint8_t, 3> pen = line % 2 == 0
                                                       ? std::array<uint8_t, 3>{0, 0, 0}
                                                       : patches[static_cast<size_t>(line / 2) % patches.size()];
                for (int c = 0; ink > 0.0 && c < 3; ++c) {
                    colour[c] = static_cast<uint8_t>(std::lround(colour[c] + ink * (pen[c] - colour[c])));
                }
            }
            const int patch = x / 100;
            if (y >= 10 && y < 70 && x % 100 >= 20 && patch < static_cast<int>(patches.size())) {
                colour = patches[static_cast<size_t>(patch)];
            }
            std::memcpy(picture->pixels + 3 * (static_cast<long>(y) * width + x), colour.data(), 3);
        }
    }
    return picture;
}

// Black stays black and each flat colour keeps its own DAC colour, though
// the blended edges make more colours than the palette holds.
TEST(ConvertForMode, LineArtKeepsItsBlackAndFlatColours) {
    // Two reds that lie in one sixteenth of each component.
    const std::vector<std::array<uint8_t, 3>> patches = {dac_colour(52, 12, 12), dac_colour(54, 14, 14)};
    Picture* picture = make_line_art(640, 350, patches);
    ASSERT_NE(picture, nullptr);
    std::vector<std::array<uint8_t, 3>> flat = patches;
    flat.push_back({0, 0, 0});
    flat.push_back({255, 255, 255});
    for (int16_t mode : {16, 18}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Converted out;
        convert(picture, mode, AdapterKind::VGA, DitherMethod::DIFFUSION, 0, &out);
        ASSERT_EQ(out.ok, 1);
        for (const std::array<uint8_t, 3>& colour : flat) {
            SCOPED_TRACE(std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," + std::to_string(colour[2]));
            long pixels = 0;
            long kept = 0;
            for (int y = 0; y < picture->height; ++y) {
                for (int x = 0; x < picture->width; ++x) {
                    if (std::memcmp(picture->pixels + 3 * (y * picture->width + x), colour.data(), 3) == 0) {
                        ++pixels;
                        kept +=
                            std::memcmp(out.screen->pixels + 3 * (y * out.screen->width + x), colour.data(), 3) == 0;
                    }
                }
            }
            ASSERT_GT(pixels, 0);
            // The blended edges' error may still turn a pixel beside them.
            EXPECT_GE(kept, pixels * 95 / 100);
        }
    }
    picture_free(picture);
}

struct MixCase {
    int16_t mode;
    AdapterKind adapter;
    std::array<uint8_t, 3> colour;
};

double linear_of(uint8_t v) {
    const double e = v / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// A flat colour that the palette can only show as a mix of far entries comes
// out as that mix: the light of the screen averages to the colour's.
TEST(ConvertForMode, ColoursShownOnlyAsMixesAverageToThemselves) {
    const MixCase cases[] = {
        {13, AdapterKind::EGA, {254, 182, 193}}, // pink, between white and light red
        {16, AdapterKind::EGA, {20, 30, 110}},   // navy, between the EGA's blues
        {4, AdapterKind::CGA, {120, 120, 120}},  // grey on a set without one
        {6, AdapterKind::CGA, {200, 200, 200}},  // light grey of black and white
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Picture* picture = make_pixel_art(96, 96, {c.colour});
        ASSERT_NE(picture, nullptr);
        Converted out;
        convert(picture, c.mode, c.adapter, DitherMethod::DIFFUSION, 0, &out);
        picture_free(picture);
        ASSERT_EQ(out.ok, 1);
        double sum[3] = {0.0, 0.0, 0.0};
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x) {
                for (int k = 0; k < 3; ++k) {
                    sum[k] += linear_of(out.screen->pixels[3 * (y * out.screen->width + x) + k]);
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sum[k] / (96 * 96), linear_of(c.colour[k]), 0.025) << "component " << k;
        }
    }
}

// A grey photograph on the DAC: a tinted entry would speckle its greys with
// colour, so every colour on the screen is a grey.
TEST(ConvertForMode, GreyPicturesShowGreysAlone) {
    Picture* photo = make_photo(160, 120);
    ASSERT_NE(photo, nullptr);
    for (long i = 0; i < 160L * 120; ++i) {
        uint8_t* p = photo->pixels + 3 * i;
        // Mostly white paper with a few greys, as a drawing in pencil.
        const int grey = (p[0] * 3 + p[1] * 6 + p[2]) / 10;
        const auto level = static_cast<uint8_t>(grey > 96 ? 255 : grey > 80 ? 248 : grey);
        p[0] = p[1] = p[2] = level;
    }
    for (const int16_t mode : {13, 18, 19}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Converted out;
        convert(photo, mode, AdapterKind::VGA, DitherMethod::DIFFUSION, 0, &out);
        ASSERT_EQ(out.ok, 1);
        for (long i = 0; i < static_cast<long>(out.screen->width) * out.screen->height; ++i) {
            const uint8_t* p = out.screen->pixels + 3 * i;
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << i;
        }
    }
    picture_free(photo);
}

// The picture as RGBA, its first `clear` columns fully see-through.
Picture* picture_as_rgba_with_clear_columns(const Picture* rgb, int clear) {
    Picture* rgba = picture_create(rgb->width, rgb->height, PixelFormat::RGBA);
    if (rgba == nullptr) {
        return nullptr;
    }
    for (long i = 0; i < static_cast<long>(rgb->width) * rgb->height; ++i) {
        std::memcpy(rgba->pixels + 4 * i, rgb->pixels + 3 * i, 3);
        rgba->pixels[4 * i + 3] = i % rgb->width < clear ? 0 : 255;
    }
    return rgba;
}

TEST(ConvertForMode, TransparentPixelsShowBlack) {
    Picture* picture = picture_create(16, 16, PixelFormat::RGBA);
    ASSERT_NE(picture, nullptr);
    for (int i = 0; i < 16 * 16; ++i) {
        picture->pixels[4 * i] = 255; // red, fully transparent
    }
    Converted out;
    convert(picture, 19, AdapterKind::VGA, DitherMethod::DIFFUSION, 0, &out);
    picture_free(picture);
    ASSERT_EQ(out.ok, 1);
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(out.screen->pixels + 3 * (5 * 320 + 5), black, 3), 0);
}

// A see-through entry in every mode of every adapter, also where it leaves
// the picture one entry (mode 17 has two): the clear pixels take it
// and no other pixel does.
TEST(ConvertForMode, ASeeThroughEntryInEveryMode) {
    constexpr int SIDE = 24;
    Picture* picture = make_photo(SIDE, SIDE);
    ASSERT_NE(picture, nullptr);
    Picture* rgba = picture_as_rgba_with_clear_columns(picture, SIDE / 3);
    picture_free(picture);
    ASSERT_NE(rgba, nullptr);
    for (const AdapterKind adapter : {AdapterKind::VGA, AdapterKind::EGA, AdapterKind::CGA}) {
        for (const VideoMode& row : VIDEO_MODES) {
            ModeColours rules;
            if (!mode_colours(adapter, row.mode, &rules) || rules.freedom != COLOURS_LATTICE) {
                continue;
            }
            for (const DitherMethod dither : {DitherMethod::DIFFUSION, DitherMethod::ORDERED, DitherMethod::NONE}) {
                SCOPED_TRACE(testing::Message() << "mode " << row.mode << " adapter " << static_cast<int>(adapter)
                                                << " dither " << static_cast<int>(dither));
                ModeConversion how{row.mode, adapter, dither, FIT_NONE};
                how.has_transparent = 1;
                how.transparent = rules.pixel_values[0];
                Picture* indexed = nullptr;
                PcxWriteLayout layout{};
                ASSERT_EQ(convert_for_mode(rgba, &how, &indexed, &layout, nullptr), 1);
                for (int y = 0; y < SIDE; ++y) {
                    for (int x = 0; x < SIDE; ++x) {
                        const uint8_t value = indexed->pixels[static_cast<size_t>(y) * indexed->width + x];
                        ASSERT_EQ(value == how.transparent, x < SIDE / 3) << x << ", " << y;
                    }
                }
                picture_free(indexed);
            }
        }
    }
    picture_free(rgba);
}

TEST(ConvertForMode, RefusesModesTheAdapterLacksAndUnknownDithers) {
    Picture* picture = make_photo(20, 20);
    const struct {
        int16_t mode;
        AdapterKind adapter;
        DitherMethod dither;
    } refused[] = {
        {13, AdapterKind::CGA, DitherMethod::DIFFUSION},      {17, AdapterKind::EGA, DitherMethod::DIFFUSION},
        {19, AdapterKind::EGA, DitherMethod::NONE},           {7, AdapterKind::VGA, DitherMethod::NONE},
        {18, AdapterKind::VGA, static_cast<DitherMethod>(3)}, {4, AdapterKind::HERCULES, DitherMethod::NONE}};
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

double shown_difference(const Picture* picture, int16_t mode, AdapterKind adapter, DitherMethod dither) {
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
    for (const auto& [mode, adapter] : {std::pair<int16_t, AdapterKind>{4, AdapterKind::CGA},
                                        {13, AdapterKind::EGA},
                                        {18, AdapterKind::VGA},
                                        {16, AdapterKind::EGA}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const double none = shown_difference(photo, mode, adapter, DitherMethod::NONE);
        EXPECT_LT(shown_difference(photo, mode, adapter, DitherMethod::DIFFUSION), none);
        EXPECT_LT(shown_difference(photo, mode, adapter, DitherMethod::ORDERED), none);
    }
    picture_free(photo);
}

} // namespace
