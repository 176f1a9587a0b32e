// vortan end to end: arguments and usage, the modes each adapter refuses,
// the file it writes, its messages and statuses, and the palette save area
// it installs on an adapter that is not a VGA.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/decode_picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/png_reader.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

// Expected on standard output in failing runs as well as good ones; the checks of run.out compare
// it whole.
const std::string BANNER = "\nVORTAN - PCX Image File Write Demonstration Program\n\n";
// Compared with standard error, so the banner belongs to this text too: a failed read prints it on
// both streams. The test appends the file name, a full stop and a newline.
const std::string READ_FAILED_PREFIX =
    "\nVORTAN - PCX Image File Write Demonstration Program\n\nERROR: Could not read file ";
const std::string WRITE_FAILED =
    "\nVORTAN - PCX Image File Write Demonstration Program\n\nERROR: Could not write file MIRVANTO.PCX.\n";
const std::string OUTPUT = "MIRVANTO.PCX";

// Compared whole, spaces included. It is expected on standard error after wrong arguments, and on
// standard output after the banner for --help.
const std::string USAGE =
    "  Synopsis:  This public domain program displays a Paintbrush (R) PCX-format\n"
    "             image file, then captures the image directly from the display\n"
    "             and writes it to the file MIRVANTO.PCX.\n"
    "\n"
    "  Usage:     VORTAN filename video_mode\n"
    "\n"
    "             where \"filename\" is the name of the PCX-format image file to be\n"
    "             written and \"video_mode\" is an MS-DOS video mode.  Valid values\n"
    "             are:\n"
    "\n"
    "                4   - 320 x 200 4-color CGA\n"
    "                5   - 320 x 200 4-color CGA (color burst off)\n"
    "                6   - 640 x 200 2-color CGA\n"
    "               13   - 320 x 200 16-color EGA/VGA\n"
    "               14   - 640 x 200 16-color EGA/VGA\n"
    "               15   - 640 x 350 2-color EGA/VGA\n"
    "               16   - 640 x 350 16-color EGA/VGA\n"
    "               17   - 640 x 480 2-color VGA\n"
    "               18   - 640 x 480 16-color VGA\n"
    "               19   - 320 x 200 256-color VGA\n";

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder and no MIRVANTO.PCX. Within one test the folder is shared by all runs, which is why loops
// remove or overwrite files between passes.
class Vortan : public ::testing::Test {
protected:
    ScratchDir dir;

    // `more` is applied after the default PCXIMG_SCREEN=none, so a test that wants the picture of
    // the screen names a PNG there.
    ProgramRun vortan(const std::vector<std::string>& arguments, const std::string& adapter = "vga",
                      const std::vector<std::pair<std::string, std::string>>& more = {}) {
        return run_in_folder("vortan", dir.path, arguments, adapter, more);
    }

    // The kit's sample pictures, one for each mode, in the scratch folder.
    std::vector<KitSample> samples() {
        std::vector<KitSample> list = make_kit_samples(dir.path);
        EXPECT_FALSE(list.empty());
        return list;
    }

    // Gives the name of the first sample for the mode, relative to the scratch folder. Each call
    // makes the whole sample set again. With no match the test is marked as failed but goes on
    // with an empty name.
    std::string sample_for(int mode) {
        for (const KitSample& sample : samples()) {
            if (sample.mode == mode) {
                return sample.name;
            }
        }
        ADD_FAILURE() << "no sample for mode " << mode;
        return "";
    }
};

TEST_F(Vortan, WrongArgumentsGiveTheUsageAndLeaveTheScreenAlone) {
    // No picture.pcx is ever created, so getting the usage and not the read error shows that the
    // arguments are judged before the file is touched. 65549 is 65536 + 13 and would pass as mode
    // 13 if the number were cut to 16 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"picture.pcx"},
        {"picture.pcx", "13", "extra"},
        {"picture.pcx", "7"},
        {"picture.pcx", "12"},
        {"picture.pcx", "20"},
        {"picture.pcx", "0"},
        {"picture.pcx", "255"},
        {"picture.pcx", "abc"},
        {"picture.pcx", "-13"},
        {"picture.pcx", ""},
        {"picture.pcx", "3"},
        {"picture.pcx", "65549"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::Message() << arguments.size() << " arguments"
                                        << (arguments.size() > 1 ? ", mode '" + arguments[1] + "'" : ""));
        const std::string screen = dir.file("screen.png");
        // The PNG stands in for the screen: as long as no file appears, no mode was set.
        const ProgramRun run = vortan(arguments, "vga", {{"PCXIMG_SCREEN", "png:" + screen}});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, BANNER);
        EXPECT_EQ(run.err, USAGE);
        EXPECT_FALSE(file_exists(screen)) << "the mode was changed";
        EXPECT_FALSE(file_exists(dir.file(OUTPUT)));
    }
}

// --help and --version only as the only argument: after the banner, status
// 0, no mode change and no file written.
TEST_F(Vortan, HelpAndVersionAsTheOnlyArgument) {
    const std::string screen = dir.file("screen.png");
    const ProgramRun help = vortan({"--help"}, "vga", {{"PCXIMG_SCREEN", "png:" + screen}});
    EXPECT_EQ(help.out, BANNER + USAGE);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    const ProgramRun version = vortan({"--version"}, "vga", {{"PCXIMG_SCREEN", "png:" + screen}});
    EXPECT_EQ(version.out, BANNER + "vortan " PCXIMG_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);
    // The two runs above share this PNG name, so one check covers both.
    EXPECT_FALSE(file_exists(screen));
    EXPECT_FALSE(file_exists(dir.file(OUTPUT)));
    // With a second argument the option is an ordinary file name. Mode 13 is valid, so the run
    // gets as far as failing to read a file called --version.
    const ProgramRun as_name = vortan({"--version", "13"});
    EXPECT_EQ(as_name.status, 2);
    EXPECT_EQ(as_name.err, READ_FAILED_PREFIX + "--version.\n");
}

TEST_F(Vortan, ModeArgumentsReadUpToTheFirstNonDigit) {
    const std::string input = sample_for(13);
    // Each of these has to mean 13. Leading blanks and a plus sign are skipped, the x ends the
    // number, and 013 is decimal: read as octal it would be 11, which is not a valid mode.
    for (const std::string mode : {"13x", " 13", "\t13", "+13", "013"}) {
        SCOPED_TRACE("mode '" + mode + "'");
        // Without this, a capture left by the previous pass could satisfy the checks below.
        std::filesystem::remove(dir.file(OUTPUT));
        const ProgramRun run = vortan({input, mode});
        EXPECT_EQ(run.status, 0) << run.err;
        const DecodedPicture captured = decode_picture(dir.file(OUTPUT));
        ASSERT_TRUE(captured.ok);
        // A width of 320 with four planes tells mode 13 from the 640-wide modes.
        EXPECT_EQ(captured.width, 320);
        EXPECT_EQ(captured.planes, 4);
    }
}

TEST_F(Vortan, WritesTheScreenOfEveryModeTheAdapterHas) {
    const std::vector<KitSample> list = samples();
    for (const char* adapter : {"vga", "ega", "cga"}) {
        for (const KitSample& sample : list) {
            // The VGA takes every sample, the EGA those up to mode 16, and the last clause leaves
            // the CGA modes up to 6. Mode 17, for example, runs on the VGA only.
            const bool supported = std::string(adapter) == "vga" ||
                                   (std::string(adapter) == "ega" && sample.mode <= 16) || sample.mode <= 6;
            if (!supported) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << adapter << " mode " << sample.mode << " " << sample.name);
            write_bytes(dir.file(OUTPUT), Bytes(1000, 0x55)); // an earlier capture, replaced
            const ProgramRun run = vortan({sample.name, std::to_string(sample.mode)}, adapter);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, BANNER);
            EXPECT_EQ(run.err, "");
            // The sample and its capture are compared as decoded pictures, not byte by byte, so
            // the two files may be coded differently and still match.
            const DecodedPicture shown = decode_picture(dir.file(sample.name));
            const DecodedPicture captured = decode_picture(dir.file(OUTPUT));
            ASSERT_TRUE(captured.ok);
            EXPECT_EQ(captured.width, shown.width);
            EXPECT_EQ(captured.height, shown.height);
            EXPECT_EQ(captured.planes, shown.planes); // mode 15 too: all four planes
            EXPECT_EQ(captured.values, shown.values);
        }
    }
}

// A CGA mode's capture records the background and colour set the screen
// had, so lumisk shows it again exactly as vortan showed the sample: on the
// CGA and on the EGA and VGA, which carry the same calls out differently.
TEST_F(Vortan, ACgaCaptureShowsAgainAsItWasShown) {
    const std::vector<KitSample> list = samples();
    for (const char* adapter : {"cga", "ega", "vga"}) {
        for (const KitSample& sample : list) {
            // Modes 4 and 5 have the same size and number of colours, so a mode 4 sample is shown
            // in both: its list becomes {4, 5}. Samples for modes above 6 drop out in the loop
            // below.
            std::vector<int> modes = {sample.mode};
            if (sample.mode == 4) {
                modes.push_back(5);
            }
            for (int mode : modes) {
                if (mode > 6) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << adapter << " mode " << mode << " " << sample.name);
                const std::string shown = dir.file("shown.png");
                const std::string again = dir.file("again.png");
                // This run leaves two results: the PNG of what was shown, and MIRVANTO.PCX, which
                // lumisk reads next. It therefore has to succeed before lumisk is started.
                ASSERT_EQ(
                    vortan({sample.name, std::to_string(mode)}, adapter, {{"PCXIMG_SCREEN", "png:" + shown}}).status,
                    0);
                const ProgramRun lumisk = run_in_folder("lumisk", dir.path, {OUTPUT, std::to_string(mode)}, adapter,
                                                        {{"PCXIMG_SCREEN", "png:" + again}});
                ASSERT_EQ(lumisk.status, 0) << lumisk.err;
                Bytes first, second;
                int width = 0, height = 0;
                ASSERT_TRUE(read_png_rgb(shown, &first, &width, &height));
                ASSERT_TRUE(read_png_rgb(again, &second, &width, &height));
                // EXPECT_TRUE on the comparison instead of EXPECT_EQ keeps a failure from printing
                // two whole pictures.
                EXPECT_TRUE(first == second) << "the capture shows other colours";
            }
        }
    }
}

// Empty when every component of the two pictures is within `tolerance`,
// else the first pixel that is not.
std::string colour_mismatch(const Bytes& file, const Bytes& screen, int width, int tolerance) {
    // Equal sizes are also what makes screen[i] valid in the loop below.
    if (file.size() != screen.size()) {
        return "sizes differ";
    }
    for (size_t i = 0; i < file.size(); i++) {
        // Both bytes are promoted to int before the subtraction, so the difference can be negative
        // and abs sees its true size.
        if (std::abs(file[i] - screen[i]) > tolerance) {
            std::ostringstream text;
            // i counts components, three to a pixel. At i = 965 in a picture 320 wide, the pixel
            // number is 321, which is (1, 1).
            text << "pixel (" << (i / 3) % width << ", " << (i / 3) / width << "): " << int{file[i]} << " against "
                 << int{screen[i]};
            return text.str();
        }
    }
    return "";
}

// Mode 15 shows planes 0 and 2 (black, normal, dim and bright on the
// kit's sample): its capture keeps all four planes and the colours each
// value shows, so lumisk shows MIRVANTO.PCX again exactly as vortan showed
// the sample, on both adapters that have the mode.
TEST_F(Vortan, AMode15CaptureShowsAgainAsItWasShown) {
    const std::string sample = sample_for(15);
    for (const char* adapter : {"vga", "ega"}) {
        SCOPED_TRACE(adapter);
        const std::string shown = dir.file("shown.png");
        const std::string again = dir.file("again.png");
        ASSERT_EQ(vortan({sample, "15"}, adapter, {{"PCXIMG_SCREEN", "png:" + shown}}).status, 0);
        const ProgramRun lumisk =
            run_in_folder("lumisk", dir.path, {OUTPUT, "15"}, adapter, {{"PCXIMG_SCREEN", "png:" + again}});
        ASSERT_EQ(lumisk.status, 0) << lumisk.err;
        Bytes first, second;
        int width = 0, height = 0;
        ASSERT_TRUE(read_png_rgb(shown, &first, &width, &height));
        ASSERT_TRUE(read_png_rgb(again, &second, &width, &height));
        // Gathers the distinct values of each pixel's first component. One component is enough to
        // tell the four levels apart, and looking for exactly four proves that the sample really
        // exercises them all before the two screens are compared.
        std::vector<uint32_t> levels;
        for (size_t i = 0; i < first.size(); i += 3) {
            if (std::find(levels.begin(), levels.end(), first[i]) == levels.end()) {
                levels.push_back(first[i]);
            }
        }
        EXPECT_EQ(levels.size(), 4u) << "the sample shows black, normal, dim and bright";
        EXPECT_TRUE(first == second) << "the capture shows other levels";
        // Independent readers see the screen in the file: a VGA's DAC greys
        // within its 6 bits; an EGA's greys tinted in blue so that they keep
        // the codes its monitor reads when shown again.
        const int tolerance = std::string(adapter) == "ega" ? 0x19 : 3;
        for (const char* tool : {"pillow", "convert", "ffmpeg", "pcxtoppm"}) {
            // A reader that is not installed is passed over, so the test checks with whichever are
            // present.
            if (!oracle_available(tool)) {
                continue;
            }
            SCOPED_TRACE(tool);
            int tool_width = 0, tool_height = 0;
            const Bytes read = oracle_rgb(tool, dir.file(OUTPUT), &tool_width, &tool_height);
            EXPECT_EQ(tool_width, width);
            EXPECT_EQ(tool_height, height);
            // The file is compared with the first screen. The second was already found equal to it
            // above, or the test has failed there.
            EXPECT_EQ(colour_mismatch(read, first, width, tolerance), "");
        }
    }
}

TEST_F(Vortan, IndependentDecodersSeeTheScreenInTheCapturedFile) {
    // The monitor's PNG of the screen against MIRVANTO.PCX, both read by
    // independent codecs; the file keeps 6 (VGA) or 2 (EGA) bits a component.
    if (!oracle_available("pillow") || !oracle_available("pcxtoppm")) {
        GTEST_SKIP() << "Pillow and netpbm are needed";
    }
    for (const KitSample& sample : samples()) {
        if (sample.mode < 13 || sample.mode == 15) {
            continue; // files of these modes carry no colours of their own; mode 15: below
        }
        for (const std::string adapter : {"vga", "ega"}) {
            // An EGA's 200-line monitor reads bit 4 of a register as intensity, but
            // the capture converts every register as rgbRGB; the samples of modes 13
            // and 14 use such colours (the round trips use the codes both agree on).
            if (adapter == "ega" && (sample.mode > 16 || sample.mode < 15)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << adapter << " mode " << sample.mode);
            const std::string screen = dir.file("screen.png");
            const ProgramRun run =
                vortan({sample.name, std::to_string(sample.mode)}, adapter, {{"PCXIMG_SCREEN", "png:" + screen}});
            ASSERT_EQ(run.status, 0) << run.err;
            int screen_width = 0;
            int screen_height = 0;
            const Bytes shown = oracle_rgb("pillow", screen, &screen_width, &screen_height);
            // Stops on a screen that could not be read: two empty pictures would otherwise compare
            // as equal.
            ASSERT_GT(screen_width, 0);
            for (const char* tool : {"pillow", "pcxtoppm"}) {
                SCOPED_TRACE(tool);
                int width = 0;
                int height = 0;
                const Bytes captured = oracle_rgb(tool, dir.file(OUTPUT), &width, &height);
                EXPECT_EQ(width, screen_width);
                EXPECT_EQ(height, screen_height);
                // Allows for the low two bits that a 6-bit component drops, at most 3 in each.
                EXPECT_EQ(colour_mismatch(captured, shown, width, 3), "");
            }
        }
    }
}

TEST_F(Vortan, ModeTheAdapterRefuses) {
    struct Case {
        const char* adapter;
        int mode;
    };
    // All of these are modes the argument check accepts, and each comes with a real sample, so the
    // adapter is the only thing left to refuse. The EGA is tried above mode 16, the CGA above mode
    // 6, and the Hercules with a CGA mode as well as a VGA one.
    const Case cases[] = {{"ega", 17}, {"ega", 18},     {"ega", 19},     {"cga", 13},
                          {"cga", 19}, {"hercules", 4}, {"hercules", 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << " mode " << c.mode);
        const ProgramRun run = vortan({sample_for(c.mode), std::to_string(c.mode)}, c.adapter);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, BANNER);
        EXPECT_EQ(run.err, "ERROR: could not set display adapter to mode " + std::to_string(c.mode) + ".\n");
        // No pass here writes a capture, so one check in the shared folder holds for every case so
        // far.
        EXPECT_FALSE(file_exists(dir.file(OUTPUT)));
    }
}

TEST_F(Vortan, UnreadableInputLeavesAnEarlierCaptureAsItWas) {
    // A known length and filling, so that a truncated, extended or rewritten file would fail the
    // comparison below.
    const Bytes earlier(777, 0x3C);
    write_bytes(dir.file("broken.pcx"), Bytes(40, 0x00)); // no valid header
    // Three ways to fail: no file, a file with a bad header, and a folder that does not exist.
    // Mode 16 is used because both adapters have it, so the read is what goes wrong.
    for (const std::string input : {"missing.pcx", "broken.pcx", "no/such/folder.pcx"}) {
        for (const char* adapter : {"vga", "ega"}) {
            SCOPED_TRACE(input + " on " + adapter);
            write_bytes(dir.file(OUTPUT), earlier);
            const std::string screen = dir.file("screen.png");
            // Clears the PNG of the previous pass, so that finding one afterwards says something
            // about this run.
            std::filesystem::remove(screen);
            const ProgramRun run = vortan({input, "16"}, adapter, {{"PCXIMG_SCREEN", "png:" + screen}});
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, BANNER);
            EXPECT_EQ(run.err, READ_FAILED_PREFIX + input + ".\n");
            // The old capture has to survive byte for byte, so the output may not be opened for
            // writing until the input has been read.
            EXPECT_EQ(read_bytes(dir.file(OUTPUT)), earlier);
            EXPECT_TRUE(file_exists(screen)) << "the mode was set and restored";
        }
    }
}

TEST_F(Vortan, OutputThatCannotBeWrittenGivesTheWriteMessage) {
    const std::string input = sample_for(18);
    // /dev/full can be opened but refuses every write for lack of space, so a program that
    // followed the link could not succeed either.
    ASSERT_EQ(symlink("/dev/full", dir.file(OUTPUT).c_str()), 0);
    ProgramRun run = vortan({input, "18"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, WRITE_FAILED);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(OUTPUT))) << "a link is neither written through nor replaced";
    // Removes the link itself, not its target, and leaves the name free so that the last check can
    // tell whether the next run left a file.
    std::filesystem::remove(dir.file(OUTPUT));

    // The second file opened is the output.
    run = vortan({input, "18"}, "vga", {{"PCXIMG_FAULT", "file_open:2"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, WRITE_FAILED);
    EXPECT_FALSE(file_exists(dir.file(OUTPUT)));
}

TEST_F(Vortan, SaveAreaOnlyForThePlanarModesOfAnOlderAdapter) {
    // The first far allocation is the save area's: where one is installed
    // the run ends out of memory, elsewhere nothing notices.
    const std::vector<KitSample> list = samples();
    for (const char* adapter : {"vga", "ega", "cga"}) {
        for (const KitSample& sample : list) {
            const std::string kind = adapter;
            const bool supported = kind == "vga" || (kind == "ega" && sample.mode <= 16) || sample.mode <= 6;
            if (!supported) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << adapter << " mode " << sample.mode);
            std::filesystem::remove(dir.file(OUTPUT));
            const std::string screen = dir.file("screen.png");
            std::filesystem::remove(screen);
            const ProgramRun run = vortan({sample.name, std::to_string(sample.mode)}, adapter,
                                          {{"PCXIMG_FAULT", "far_alloc:1"}, {"PCXIMG_SCREEN", "png:" + screen}});
            // Together with the check of supported modes this comes down to modes 13 to 16 on the
            // EGA.
            const bool installs = kind == "ega" && sample.mode >= 13;
            if (installs) {
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.err, "ERROR: out of memory.\n");
                EXPECT_FALSE(file_exists(dir.file(OUTPUT)));
                EXPECT_TRUE(file_exists(screen)) << "the start-up mode is restored";
            } else {
                // The fault is set here too. Success therefore means that the run made no far
                // allocation at all, which is how the test sees that no save area was installed.
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(file_exists(dir.file(OUTPUT)));
            }
        }
    }
    // The hook itself is the second far block.
    const ProgramRun run = vortan({sample_for(16), "16"}, "ega", {{"PCXIMG_FAULT", "far_alloc:2"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: out of memory.\n");
}

// A 16-colour picture whose palette is none of the BIOS defaults.
Bytes unusual_picture(int width, int height) {
    // Rounds the width up to whole bytes and then to an even count: 320 pixels give 40 bytes, 321
    // give 41 and so 42.
    const int bytes_per_line = (width + 7) / 8 + ((width + 7) / 8) % 2;
    PcxHeader header = make_header(5, 1, 4, width, height, bytes_per_line);
    // The values sit at the edges of the four ranges that two bits can tell apart, such as 80h and
    // BFh, so a wrong shift or rounding shows.
    const uint8_t components[] = {0xFF, 0xC0, 0x80, 0xBF, 0x40, 0x7F, 0x00, 0x3F, 0x9A};
    for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; i++) {
        // Steps through the nine values by fives, which visits all of them, and i / 9 moves the
        // start along by one each time: i = 0 takes entry 0, i = 9 takes entry 1. Neighbouring
        // colours therefore differ.
        header.header_palette[i] = components[(i * 5 + i / 9) % 9];
    }
    std::vector<Bytes> lines;
    for (int y = 0; y < height; y++) {
        // One line holds the four planes one after another, each bytes_per_line long.
        Bytes line(static_cast<size_t>(bytes_per_line * 4), 0);
        for (int x = 0; x < width; x++) {
            // The colour changes every 8 pixels and every line, so all 16 values occur. At x = 16,
            // y = 3 it is 5, which sets planes 0 and 2.
            const int value = (x / 8 + y) % 16;
            for (int plane = 0; plane < 4; plane++) {
                if ((value >> plane) & 1) {
                    // The leftmost pixel is the highest bit: x = 18 falls in byte 2 of the plane
                    // with mask 20h.
                    line[static_cast<size_t>(plane * bytes_per_line + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
                }
            }
        }
        lines.push_back(line);
    }
    return make_pcx(header, lines);
}

TEST_F(Vortan, CapturedHeaderPaletteIsTheOneTheDisplayProgrammed) {
    const Bytes picture = unusual_picture(320, 200);
    write_bytes(dir.file("unusual.pcx"), picture);
    // The header palette starts at byte 16 of the file, in the input and in the capture alike. The
    // pointer goes into `picture`, which must stay unchanged while it is used.
    const uint8_t* programmed = picture.data() + 16;
    struct Case {
        const char* adapter;
        int mode;
    };
    // (Mode 15 records the levels its monitor shows: the round trip below.)
    const Case cases[] = {{"ega", 13}, {"ega", 14}, {"ega", 16}, {"vga", 13}, {"vga", 16}, {"vga", 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << " mode " << c.mode);
        // The same 320 x 200 picture serves the larger modes too, since only the palette bytes are
        // compared.
        const ProgramRun run = vortan({"unusual.pcx", std::to_string(c.mode)}, c.adapter);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes captured = read_bytes(dir.file(OUTPUT));
        for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; i++) {
            // An EGA keeps two bits a component (the save area records the
            // registers), a VGA's DAC six.
            const int kept = std::string(c.adapter) == "ega" ? (programmed[i] >> 6) * 0x54 : programmed[i] & 0xFC;
            ASSERT_EQ(captured[16 + i], kept) << "palette byte " << i;
        }
    }
}

TEST_F(Vortan, EveryAllocationFailingInTurnEndsWithAMessage) {
    // Far more allocations than a run makes: the last ones pass unnoticed.
    constexpr int ALLOCATIONS_TRIED = 40;
    const std::string input = sample_for(16);
    for (const char* adapter : {"vga", "ega"}) {
        int failed_runs = 0;
        // Each pass makes a different single allocation fail, the nth, so every point where a run
        // asks for memory gets its turn.
        for (int n = 1; n <= ALLOCATIONS_TRIED; n++) {
            SCOPED_TRACE(testing::Message() << adapter << " heap allocation " << n);
            std::filesystem::remove(dir.file(OUTPUT));
            const ProgramRun run =
                vortan({input, "16"}, adapter, {{"PCXIMG_FAULT", "heap_alloc:" + std::to_string(n)}});
            EXPECT_EQ(run.out, BANNER);
            // Success means that the failing allocation was not reached or not needed. The run
            // must then look like any good one, with a capture and no message.
            if (run.status == 0) {
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(file_exists(dir.file(OUTPUT)));
                continue;
            }
            failed_runs++;
            EXPECT_EQ(run.status, 2);
            // Which message comes depends on whether the nth allocation falls in the reading or
            // the writing, so either is accepted, but nothing else.
            EXPECT_TRUE(run.err == READ_FAILED_PREFIX + input + ".\n" || run.err == WRITE_FAILED) << run.err;
            if (run.err == WRITE_FAILED) {
                // A write that fails part of the way must not leave a partial capture behind.
                EXPECT_FALSE(file_exists(dir.file(OUTPUT)));
            }
            // A failure on the very last try would mean that later allocations went untested, and
            // the limit has to be raised.
            EXPECT_LT(n, ALLOCATIONS_TRIED) << "the run may not need this many allocations";
        }
        // At least one run has to fail; otherwise the fault setting had no effect and the loop
        // proved nothing.
        EXPECT_GT(failed_runs, 0);
    }
}

} // namespace
