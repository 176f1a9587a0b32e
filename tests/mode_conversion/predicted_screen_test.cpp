// The screen that lumisk shows of a converted file is exactly the screen the
// conversion predicted: for every mode on every adapter that has it, with
// each dither, for pictures smaller than the screen (the rest of the screen
// shows pixel value 0, a last byte holds pixels past the picture's edge),
// pictures cut to it and pictures scaled to fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pcximg/mode_conversion.h"
#include "tests/lumisk/lumisk_fixture.h"
#include "tests/mode_conversion/mode_pictures.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

constexpr int16_t MODES[] = {4, 5, 6, 13, 14, 15, 16, 17, 18, 19};

struct Case {
    const char* name;
    bool photo;
    int width;
    int height;
    int dither;
    int fit;
};

const Case CASES[] = {
    {"photo-small", true, 211, 157, DITHER_DIFFUSION, 0},
    {"drawing", false, 330, 210, DITHER_ORDERED, 0},
    {"photo-fitted", true, 700, 523, DITHER_NONE, 1},
};

int adapter_number(const std::string& name) {
    return name == "vga" ? ADAPTER_VGA : name == "ega" ? ADAPTER_EGA : ADAPTER_CGA;
}

void check_mode(const ScratchDir& dir, const Case& c, const std::string& adapter, int16_t mode) {
    SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(mode) + " on " + adapter);
    Picture* picture = c.photo ? make_photo(c.width, c.height) : make_drawing(c.width, c.height);
    ASSERT_NE(picture, nullptr);
    const ModeConversion how{mode, adapter_number(adapter), c.dither, c.fit};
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
        if (!adapter_has_mode(adapter_number(adapter), mode)) {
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
