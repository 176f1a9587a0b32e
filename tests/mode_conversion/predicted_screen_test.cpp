// The screen that lumisk shows of a converted file is exactly the screen the
// conversion predicted: for every mode on every adapter that has it, with
// each dither, for pictures smaller than the screen (the rest of the screen
// shows pixel value 0, a last byte holds pixels past the picture's edge),
// pictures cut to it, pictures scaled to fit (centred on a band) or to fill
// it, and conversions onto a given palette with a transparent entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pcximg/convert/mode_conversion.h"
#include "tests/lumisk/lumisk_fixture.h"
#include "tests/mode_conversion/mode_pictures.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

constexpr int16_t MODES[] = {4, 5, 6, 13, 14, 15, 16, 17, 18, 19};

struct Case {
    const char* name;
    bool photo;
    int width;
    int height;
    DitherMethod dither;
    int fit;
    bool given = false; // onto a palette of the mode's size, its second entry transparent
};

const Case CASES[] = {
    {"photo-small", true, 211, 157, DitherMethod::DIFFUSION, FIT_NONE},
    {"drawing", false, 330, 210, DitherMethod::ORDERED, FIT_NONE},
    {"photo-fitted", true, 700, 523, DitherMethod::NONE, FIT_CONTAIN},
    {"drawing-covered", false, 400, 90, DitherMethod::ORDERED, FIT_COVER},
    {"photo-given", true, 300, 400, DitherMethod::DIFFUSION, FIT_CONTAIN, true},
};

// A palette of the mode's size that no mode shows as it is, and the picture
// with its left third see-through.
void give_palette(const ModeColours& rules, GivenPalette* given, Picture** picture) {
    uint8_t rgb[3 * MAX_MODE_ENTRIES];
    for (int i = 0; i < 3 * MAX_MODE_ENTRIES; ++i) {
        rgb[i] = static_cast<uint8_t>((i * 97 + i / 3 * 31) % 256);
    }
    uint8_t moved[MAX_MODE_ENTRIES];
    ASSERT_EQ(palette_for_mode(&rules, rgb, rules.entries, given, moved), 1);
    Picture* rgba = picture_create((*picture)->width, (*picture)->height, PixelFormat::RGBA);
    ASSERT_NE(rgba, nullptr);
    for (long i = 0; i < static_cast<long>(rgba->width) * rgba->height; ++i) {
        std::memcpy(rgba->pixels + 4 * i, (*picture)->pixels + 3 * i, 3);
        rgba->pixels[4 * i + 3] = i % rgba->width < rgba->width / 3 ? 40 : 255;
    }
    picture_free(*picture);
    *picture = rgba;
}

AdapterKind adapter_kind(const std::string& name) {
    return name == "vga" ? AdapterKind::VGA : name == "ega" ? AdapterKind::EGA : AdapterKind::CGA;
}

void check_mode(const ScratchDir& dir, const Case& c, const std::string& adapter, int16_t mode) {
    SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(mode) + " on " + adapter);
    Picture* picture = c.photo ? make_photo(c.width, c.height) : make_drawing(c.width, c.height);
    ASSERT_NE(picture, nullptr);
    ModeConversion how{mode, adapter_kind(adapter), c.dither, c.fit};
    GivenPalette given;
    ModeColours rules;
    ASSERT_EQ(mode_colours(how.adapter, mode, &rules), 1);
    if (c.given) {
        if (!mode_takes_palette(&rules)) {
            picture_free(picture);
            return;
        }
        give_palette(rules, &given, &picture);
        how.palette = &given;
        how.has_transparent = 1;
        how.transparent = rules.pixel_values[1];
        how.has_background = 1;
        how.background = Rgb8{200, 40, 90};
    }
    Picture* indexed = nullptr;
    Picture* predicted = nullptr;
    PcxWriteLayout layout{};
    ASSERT_EQ(convert_for_mode(picture, &how, &indexed, &layout, &predicted), 1);
    picture_free(picture);
    const std::string name = std::string(c.name) + "-" + adapter + "-" + std::to_string(mode);
    const std::string file = dir.file(name + ".pcx");
    ASSERT_EQ(picture_save_pcx(indexed, &layout, file.c_str()), 1);
    picture_free(indexed);
    const std::string png = dir.file(name + ".png");
    const ProgramRun run = run_lumisk(dir.path, {file, std::to_string(mode)}, adapter, png);
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes screen;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_rgb(png, &screen, &width, &height));
    ASSERT_EQ(width, predicted->width);
    ASSERT_EQ(height, predicted->height);
    long wrong = 0;
    long first = -1;
    for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        if (std::memcmp(&screen[3 * i], predicted->pixels + 3 * i, 3) != 0 && wrong++ == 0) {
            first = i;
        }
    }
    EXPECT_EQ(wrong, 0) << "first difference at (" << first % width << ", " << first / width << ")";
    picture_free(predicted);
}

struct PredictedScreen : ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Adapters, PredictedScreen, ::testing::Values("vga", "ega", "cga"));

TEST_P(PredictedScreen, LumiskShowsThePredictionInEveryModeOfTheAdapter) {
    const std::string adapter = GetParam();
    ScratchDir dir;
    int shown = 0;
    for (int16_t mode : MODES) {
        if (!adapter_has_mode(adapter_kind(adapter), mode)) {
            continue;
        }
        for (const Case& c : CASES) {
            check_mode(dir, c, adapter, mode);
            ++shown;
        }
    }
    EXPECT_GT(shown, 0);
}

} // namespace
