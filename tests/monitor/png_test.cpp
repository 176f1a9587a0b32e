// The PNG target: restoring the start-up mode after a graphics mode writes
// the picture that was on the screen, as an 8-bit RGB PNG that independent
// decoders (Pillow, ImageMagick) read back to exactly the rendered pixels.
#include <dirent.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/decode_picture.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

namespace {

constexpr const char PILLOW_SCRIPT[] =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "im.load()\n"
    "sys.stdout.write('%s %d %d\\n' % (im.mode, im.width, im.height))\n"
    "sys.stdout.flush()\n"
    "sys.stdout.buffer.write(im.tobytes())\n";

// The PNG as Pillow reads it: "RGB 640 480" and the pixels.
Bytes pillow_rgb(const ScratchDir& scratch, const std::string& png, std::string* description) {
    const std::string script = scratch.file("decode.py");
    write_bytes(script, Bytes(PILLOW_SCRIPT, PILLOW_SCRIPT + sizeof PILLOW_SCRIPT - 1));
    const std::string output = command_output("/usr/bin/python3 '" + script + "' '" + png + "'");
    const size_t newline = output.find('\n');
    if (newline == std::string::npos) {
        return {};
    }
    *description = output.substr(0, newline);
    return Bytes(output.begin() + static_cast<long>(newline) + 1, output.end());
}

Bytes imagemagick_rgb(const std::string& png, int* width, int* height) {
    Bytes rgb;
    if (!parse_pnm(command_output("/usr/bin/convert '" + png + "' -depth 8 ppm:-"), &rgb, width, height)) {
        return {};
    }
    return rgb;
}

Bytes picture_bytes(const ScreenPicture& picture) {
    return Bytes(picture.rgb, picture.rgb + static_cast<size_t>(picture.width) * picture.height * 3);
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    while (const dirent* entry = directory != nullptr ? readdir(directory) : nullptr) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "decode.py") {
            names.push_back(name);
        }
    }
    if (directory != nullptr) {
        closedir(directory);
    }
    return names;
}

// Random video memory: every byte of the adapter's memory, so any mistake
// in where a pixel is read shows.
void scribble(unsigned seed) {
    std::mt19937 random(seed);
    auto fill = [&random](uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(random());
        }
    };
    for (auto& plane : the_machine.ega_vga.planes) {
        fill(plane, sizeof plane);
    }
    fill(the_machine.cga.memory, sizeof the_machine.cga.memory);
    fill(the_machine.hercules.memory, sizeof the_machine.hercules.memory);
}

struct PngCase {
    const char* name;
    AdapterKind adapter;
    int16_t mode;
    int width;
    int height;
};

void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

class PngAtRestore : public ::testing::TestWithParam<PngCase> {
protected:
    void TearDown() override { monitor_configure("none", "test"); }
};

TEST_P(PngAtRestore, DecodesToTheRenderedPicture) {
    const PngCase& c = GetParam();
    ScratchDir scratch;
    const std::string png = scratch.file("screen.png");
    machine_reset(c.adapter);
    ASSERT_EQ(monitor_configure(("png:" + png).c_str(), "test"), 1);
    ASSERT_EQ(bios_set_mode(c.mode), 1);
    scribble(static_cast<unsigned>(c.mode));
    auto shown = rendered();
    ASSERT_EQ(shown->width, c.width);
    ASSERT_EQ(shown->height, c.height);
    EXPECT_FALSE(file_exists(png)) << "nothing is written before the restore";
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    ASSERT_TRUE(file_exists(png));

    const Bytes file = read_bytes(png);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[24], 8) << "bit depth";
    EXPECT_EQ(file[25], 2) << "colour type RGB";

    std::string description;
    const Bytes pillow = pillow_rgb(scratch, png, &description);
    EXPECT_EQ(description, "RGB " + std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_TRUE(pillow == picture_bytes(*shown)) << "Pillow sees other pixels";

    int width = 0;
    int height = 0;
    const Bytes imagemagick = imagemagick_rgb(png, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(imagemagick == picture_bytes(*shown)) << "ImageMagick sees other pixels";

    EXPECT_EQ(folder_entries(scratch.path), std::vector<std::string>{"screen.png"}) << "no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(
    EveryAdapter, PngAtRestore,
    ::testing::Values(PngCase{"vga_mode18", ADAPTER_VGA, 18, 640, 480}, PngCase{"vga_mode19", ADAPTER_VGA, 19, 320, 200},
                      PngCase{"vga_mode5", ADAPTER_VGA, 5, 320, 200}, PngCase{"ega_mode16", ADAPTER_EGA, 16, 640, 350},
                      PngCase{"ega_mode13", ADAPTER_EGA, 13, 320, 200}, PngCase{"cga_mode4", ADAPTER_CGA, 4, 320, 200},
                      PngCase{"cga_mode6", ADAPTER_CGA, 6, 640, 200},
                      PngCase{"hercules", ADAPTER_HERCULES, MODE_HERCULES_GRAPHICS, 720, 348}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

class PngWhen : public ::testing::Test {
protected:
    void SetUp() override {
        png = scratch.file("screen.png");
        machine_reset(ADAPTER_VGA);
        ASSERT_EQ(monitor_configure(("png:" + png).c_str(), "test"), 1);
    }
    void TearDown() override { monitor_configure("none", "test"); }
    ScratchDir scratch;
    std::string png;
};

TEST_F(PngWhen, OnlyTheRestoreOfTheStartUpModeWrites) {
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    EXPECT_FALSE(file_exists(png)) << "text mode to text mode";
    ASSERT_EQ(bios_set_mode(18), 1);
    scribble(1);
    ASSERT_EQ(bios_set_mode(13), 1);
    EXPECT_FALSE(file_exists(png)) << "graphics mode to graphics mode";
    scribble(2);
    auto last = rendered();
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    std::string description;
    EXPECT_EQ(pillow_rgb(scratch, png, &description), picture_bytes(*last)) << "the picture just before the restore";
    EXPECT_EQ(description, "RGB 320 200");
}

TEST_F(PngWhen, EachRestoreReplacesThePicture) {
    for (unsigned round = 0; round < 2; ++round) {
        ASSERT_EQ(bios_set_mode(18), 1);
        scribble(round + 10);
        auto shown = rendered();
        ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
        std::string description;
        EXPECT_TRUE(pillow_rgb(scratch, png, &description) == picture_bytes(*shown)) << "round " << round;
    }
    EXPECT_EQ(folder_entries(scratch.path), std::vector<std::string>{"screen.png"});
}

TEST_F(PngWhen, EveryPngTargetGetsThePicture) {
    const std::string second = scratch.file("second.png");
    ASSERT_EQ(monitor_configure(("png:" + png + ",none,png:" + second).c_str(), "test"), 1);
    ASSERT_EQ(bios_set_mode(16), 1);
    scribble(3);
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    EXPECT_TRUE(file_exists(png));
    EXPECT_TRUE(read_bytes(png) == read_bytes(second));
}

TEST_F(PngWhen, TheNameMayBeUpperCaseAndThePathKeepsItsCase) {
    const std::string mixed = scratch.file("Shot.PNG");
    ASSERT_EQ(monitor_configure(("PNG:" + mixed).c_str(), "test"), 1);
    ASSERT_EQ(bios_set_mode(16), 1);
    scribble(4);
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    EXPECT_EQ(folder_entries(scratch.path), std::vector<std::string>{"Shot.PNG"});
}

TEST_F(PngWhen, ABadSettingDropsThePreviousTargets) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(monitor_configure("bogus", "test"), 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(bios_set_mode(18), 1);
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    EXPECT_FALSE(file_exists(png));
}

TEST_F(PngWhen, AnUnwritableFolderIsReportedAndTheProgramGoesOn) {
    const std::string missing = scratch.file("missing/screen.png");
    ASSERT_EQ(monitor_configure(("png:" + missing).c_str(), "test"), 1);
    ASSERT_EQ(bios_set_mode(18), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(bios_set_mode(the_machine.start_mode), 1);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_EQ(the_machine.mode, the_machine.start_mode);
}

} // namespace
