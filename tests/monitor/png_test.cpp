// The PNG target: restoring the start-up mode after a graphics mode writes
// the picture that was on the screen, as an 8-bit RGB PNG that independent
// decoders (Pillow, ImageMagick) read back to exactly the rendered pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "monitor/monitor_targets.h"
#include "monitor/render.h"
#include "pc/bios/bios.h"
#include "pc/bios/power_on.h"
#include "pc/video/mode_table.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/decode_picture.h"
#include "tests/support/full_disk.h"
#include "tests/support/kit_samples.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg::pc;

namespace {

// Prints a header line and then the raw pixels. The flush is needed because sys.stdout and its
// binary buffer are separate layers: without it the header could come out after the pixels.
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
    // sizeof counts the string's closing zero byte, which must not end up in the script.
    write_bytes(script, Bytes(PILLOW_SCRIPT, PILLOW_SCRIPT + sizeof PILLOW_SCRIPT - 1));
    const std::string output = command_output("/usr/bin/python3 '" + script + "' '" + png + "'");
    // Only the first newline ends the header, as pixel bytes may have the value 10 too. Without
    // one the script failed; the result is then empty and the description stays untouched.
    const size_t newline = output.find('\n');
    if (newline == std::string::npos) {
        return {};
    }
    *description = output.substr(0, newline);
    return Bytes(output.begin() + static_cast<long>(newline) + 1, output.end());
}

// ImageMagick converts to an 8-bit PPM on its standard output. Output that does not parse gives no
// bytes, so the caller's comparison fails.
Bytes imagemagick_rgb(const std::string& png, int* width, int* height) {
    Bytes rgb;
    if (!parse_pnm(command_output("/usr/bin/convert '" + png + "' -depth 8 ppm:-"), &rgb, width, height)) {
        return {};
    }
    return rgb;
}

// Rows are packed without padding, as pixel_at reads them, so the bytes compare directly with the
// decoders' output; 640 x 480 gives 921600 bytes.
Bytes picture_bytes(const ScreenPicture& picture) {
    return Bytes(picture.rgb, picture.rgb + static_cast<size_t>(picture.width) * picture.height * 3);
}

// The folder's names but the decoding script.
std::vector<std::string> pictures_in(const std::string& folder) {
    // pillow_rgb leaves its script in the same folder, so it is dropped here to let tests compare
    // the list with the pictures alone.
    std::vector<std::string> names = folder_entries(folder);
    std::erase(names, std::string("decode.py"));
    return names;
}

// Random video memory: every byte of the adapter's memory, so any mistake
// in where a pixel is read shows.
void scribble(unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failing picture can be
    // made again. The tests set the mode first, scribble, and then render what they expect.
    std::mt19937 random(seed);
    auto fill = [&random](uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(random());
        }
    };
    // The memory of all three card types is filled, whichever one is in use, so callers need not
    // pass the adapter.
    for (auto& plane : the_machine.ega_vga.planes) {
        fill(plane, sizeof plane);
    }
    fill(the_machine.cga.memory, sizeof the_machine.cga.memory);
    fill(the_machine.hercules.memory, sizeof the_machine.hercules.memory);
}

struct PngCase {
    const char* name;
    CardKind adapter;
    int16_t mode;
    int width;
    int height;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

class PngAtRestore : public ::testing::TestWithParam<PngCase> {
protected:
    // Drops the PNG target, so that mode changes in later tests do not write to this test's path.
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
    // Taken before the restore, which moves the machine out of this mode; both decoders are
    // compared with this copy.
    auto shown = rendered();
    ASSERT_EQ(shown->width, c.width);
    ASSERT_EQ(shown->height, c.height);
    EXPECT_FALSE(file_exists(png)) << "nothing is written before the restore";
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    ASSERT_TRUE(file_exists(png));

    const Bytes file = read_bytes(png);
    // A PNG starts with 8 signature bytes, then 4 of length, 4 of chunk type, 4 of width and 4 of
    // height. That puts the bit depth at offset 24 and the colour type at 25, and the size check
    // keeps both reads inside the file.
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[24], 8) << "bit depth";
    EXPECT_EQ(file[25], 2) << "colour type RGB";

    std::string description;
    const Bytes pillow = pillow_rgb(scratch, png, &description);
    EXPECT_EQ(description, "RGB " + std::to_string(c.width) + " " + std::to_string(c.height));
    // Compared as a bool, so a failure prints the short message and not the two byte lists.
    EXPECT_TRUE(pillow == picture_bytes(*shown)) << "Pillow sees other pixels";

    int width = 0;
    int height = 0;
    const Bytes imagemagick = imagemagick_rgb(png, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(imagemagick == picture_bytes(*shown)) << "ImageMagick sees other pixels";

    EXPECT_EQ(pictures_in(scratch.path), std::vector<std::string>{"screen.png"}) << "no temporary file stays";
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryAdapter, PngAtRestore,
    ::testing::Values(PngCase{"vga_mode18", CARD_VGA, 18, 640, 480}, PngCase{"vga_mode19", CARD_VGA, 19, 320, 200},
                      PngCase{"vga_mode5", CARD_VGA, 5, 320, 200}, PngCase{"ega_mode16", CARD_EGA, 16, 640, 350},
                      PngCase{"ega_mode13", CARD_EGA, 13, 320, 200}, PngCase{"cga_mode4", CARD_CGA, 4, 320, 200},
                      PngCase{"cga_mode6", CARD_CGA, 6, 640, 200},
                      PngCase{"hercules", CARD_HERCULES, MODE_HERCULES_GRAPHICS, 720, 348}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Each test starts on a freshly reset VGA with one PNG target. The folder is a member, so it
// exists before SetUp and outlasts TearDown. A failed ASSERT in SetUp keeps the test body from
// running.
class PngWhen : public ::testing::Test {
protected:
    void SetUp() override {
        png = scratch.file("screen.png");
        machine_reset(CARD_VGA);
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
    // Rendered in mode 13, after the second scribble. A file that held the mode 18 picture would
    // differ in size as well, 640 x 480 against the 320 x 200 checked below.
    auto last = rendered();
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    std::string description;
    EXPECT_EQ(pillow_rgb(scratch, png, &description), picture_bytes(*last)) << "the picture just before the restore";
    EXPECT_EQ(description, "RGB 320 200");
}

TEST_F(PngWhen, EachRestoreReplacesThePicture) {
    for (unsigned round = 0; round < 2; ++round) {
        ASSERT_EQ(bios_set_mode(18), 1);
        // Seeds 10 and 11 give different pictures, so a file left over from the first round fails
        // the second.
        scribble(round + 10);
        auto shown = rendered();
        ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
        std::string description;
        EXPECT_TRUE(pillow_rgb(scratch, png, &description) == picture_bytes(*shown)) << "round " << round;
    }
    EXPECT_EQ(pictures_in(scratch.path), std::vector<std::string>{"screen.png"});
}

TEST_F(PngWhen, EveryPngTargetGetsThePicture) {
    const std::string second = scratch.file("second.png");
    // Replaces the setting made in SetUp. The "none" in the middle must neither cancel the target
    // before it nor stop the one after it.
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
    // The single entry shows two things: the path kept its capitals, and the screen.png target
    // from SetUp was replaced rather than added to.
    EXPECT_EQ(folder_entries(scratch.path), std::vector<std::string>{"Shot.PNG"});
}

TEST_F(PngWhen, ABadSettingDropsThePreviousTargets) {
    ::testing::internal::CaptureStderr();
    // The target from SetUp was valid, so a file after the restore below would mean that the
    // failed call had kept it. The message is captured only to keep it out of the test's output.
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
    // In the library a failed write does not fail the mode change: the call still returns 1 and
    // the start-up mode is set. A whole program run, tested further down, ends with status 2
    // instead.
    EXPECT_EQ(bios_set_mode(the_machine.start_mode), 1);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_EQ(the_machine.mode, the_machine.start_mode);
}

// ---- the PNG screen of a program ----------------------------------------

constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
// All that lumisk prints to standard output in these runs, apart from a picture sent there; tests
// compare it whole or cut it off to reach the PNG.
const std::string LUMISK_OUT = "\nLUMISK - PCX Image File Display Demonstration Program\n\n";

class PngScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the name of a mode 19 sample, since lumisk below always asks for mode 19. The name
        // is relative and works because the program runs in the scratch folder.
        for (const KitSample& sample : make_kit_samples(scratch.path)) {
            if (sample.mode == 19) {
                picture = sample.name;
            }
        }
        ASSERT_FALSE(picture.empty());
    }
    ProgramRun lumisk(const std::string& png) {
        ProgramOptions options;
        options.working_dir = scratch.path;
        options.input = "x";
        options.environment = {{"PCXIMG_SCREEN", "png:" + png}};
        return run_program("lumisk", {picture, "19"}, options);
    }
    // The signature is 8 bytes long and the array's ninth is the string's closing zero, so just 8
    // are compared; the size must be larger, so a bare signature does not pass.
    bool holds_a_png(const Bytes& bytes) {
        return bytes.size() > 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0;
    }
    ScratchDir scratch;
    std::string picture;
};

// A device or FIFO is written as it is and never replaced, also through a
// link (/dev/stdout).
TEST_F(PngScreen, ADeviceOrFifoIsWrittenInPlace) {
    struct stat before = {};
    ASSERT_EQ(stat("/dev/null", &before), 0);
    const ProgramRun into_null = lumisk("/dev/null");
    EXPECT_EQ(into_null.status, 0) << into_null.err;
    struct stat after = {};
    ASSERT_EQ(stat("/dev/null", &after), 0);
    // A file renamed over the path would no longer be a character device; an unchanged device
    // number and inode show that it is still the same node.
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "/dev/null was replaced";
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);

    const ProgramRun into_stdout = lumisk("/dev/stdout");
    EXPECT_EQ(into_stdout.status, 0) << into_stdout.err;
    ASSERT_EQ(into_stdout.out.rfind(LUMISK_OUT, 0), 0u);
    const std::string png = into_stdout.out.substr(LUMISK_OUT.size());
    EXPECT_TRUE(holds_a_png(Bytes(png.begin(), png.end()))) << "no PNG after the banner";

    const std::string fifo = scratch.file("screen.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    // Opening a FIFO for writing needs a reader at the other end, so a second thread reads while
    // this one waits for the program. The join comes before received is used, which keeps the two
    // threads from touching it at once.
    std::thread reader([&] { received = read_bytes(fifo); });
    const ProgramRun into_fifo = lumisk(fifo);
    reader.join();
    EXPECT_EQ(into_fifo.status, 0) << into_fifo.err;
    EXPECT_TRUE(holds_a_png(received));
    EXPECT_EQ(received, Bytes(png.begin(), png.end())) << "the same picture both ways";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// A link to the file standard output or error was sent to, as /dev/stdout
// is when the shell redirects it, is written through that descriptor: the
// link stays a link (as root, /dev/stdout itself would otherwise be
// replaced by a regular file), and the picture lands where the shell sent it.
TEST_F(PngScreen, ALinkToAStandardOutputsFileIsWrittenThroughIt) {
    struct Case {
        const char* link_target;
        const char* redirect;
    };
    // /proc/self means the process that opens the link, so the targets are lumisk's own standard
    // output and standard error.
    for (const Case& c : {Case{"/proc/self/fd/1", ">"}, Case{"/proc/self/fd/2", "2>"}}) {
        SCOPED_TRACE(c.link_target);
        const std::string link = scratch.file("screen-link");
        // symlink fails when the name is taken, so the first round's link has to go; removing a
        // file that does not exist is no error.
        std::filesystem::remove(link);
        std::filesystem::remove(scratch.file("shot.out"));
        ASSERT_EQ(symlink(c.link_target, link.c_str()), 0);
        // The shell does the redirection, so the descriptor leads to a regular file. The echo is
        // outside it and reports the exit status on the shell's own output, where the banner also
        // appears when only standard error is redirected.
        const std::string command = "cd '" + scratch.path + "' && PCXIMG_SCREEN=png:screen-link '" +
                                    program_path("lumisk") + "' '" + picture + "' 19 < /dev/null " + c.redirect +
                                    " shot.out; echo \" status $?\"";
        const std::string printed = command_output(command);
        EXPECT_NE(printed.find(" status 0\n"), std::string::npos) << printed;
        struct stat status;
        // lstat describes the link itself, where stat would follow it and never report a link.
        ASSERT_EQ(lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced";
        const Bytes shot = read_bytes(scratch.file("shot.out"));
        const std::string text(shot.begin(), shot.end());
        // With standard output redirected the banner comes before the picture in this file, so the
        // signature is searched for rather than expected at the start.
        const size_t start = text.find(PNG_SIGNATURE);
        ASSERT_NE(start, std::string::npos) << "no PNG where the shell sent the output";
        EXPECT_TRUE(holds_a_png(Bytes(shot.begin() + static_cast<long>(start), shot.end())));
    }
}

// A FIFO that nobody reads is waited on for a few seconds, not for ever:
// the run then fails with status 2 and leaves the FIFO as it was.
TEST_F(PngScreen, AFifoNobodyReadsFailsTheRunAfterAFewSeconds) {
    const std::string fifo = scratch.file("unread.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The steady clock does not jump when the system time is changed, so the measured wait stays
    // right.
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = lumisk(fifo);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, LUMISK_OUT);
    EXPECT_EQ(run.err,
              "ERROR: cannot write the picture to " + fifo + ": no reader opened the FIFO within five seconds\n");
    // Well above the five seconds in the message, so a slow machine does not fail the test.
    EXPECT_LT(seconds, 20);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// The temporary's name is short: a picture name as long as the file system
// allows still works.
TEST_F(PngScreen, ANameAsLongAsTheFileSystemAllowsIsWritten) {
    const long limit = pathconf(scratch.path.c_str(), _PC_NAME_MAX);
    // The folder already holds the kit samples, so the end state is compared with this list and
    // not with an empty one.
    const std::vector<std::string> before = pictures_in(scratch.path);
    // With a limit of 255, a 250-byte name leaves room for five more bytes and the longest name
    // for none, so a temporary named by adding a longer suffix to the picture's name would fail.
    for (const size_t length : {size_t{250}, static_cast<size_t>(limit)}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'p') + ".png";
        const ProgramRun run = lumisk(scratch.file(name));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(holds_a_png(read_bytes(scratch.file(name))));
        std::filesystem::remove(scratch.file(name));
    }
    EXPECT_EQ(pictures_in(scratch.path), before) << "a temporary was left";
}

// A picture that cannot be written fails the run after its usual output,
// naming the path and the system's reason.
TEST_F(PngScreen, APictureThatCannotBeWrittenFailsTheRunWithTheReason) {
    struct Case {
        std::string path;
        const char* reason;
    };
    // Three different failures: a folder that does not exist, a device that opens but refuses
    // every write with a full-disk error, and a path that is itself a folder.
    const Case cases[] = {
        {scratch.file("missing/screen.png"), "No such file or directory"},
        {"/dev/full", "No space left on device"},
        {scratch.path, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = lumisk(c.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, LUMISK_OUT);
        // The whole of standard error is compared, so a second message or a different wording
        // fails too.
        EXPECT_EQ(run.err, "ERROR: cannot write the picture to " + c.path + ": " + c.reason + "\n");
    }
}

// A disk that fills while the picture is written leaves the earlier
// picture and no temporary.
TEST_F(PngAtRestore, AFullDiskLeavesTheEarlierPicture) {
    ScratchDir folder;
    const std::string png = folder.file("screen.png");
    // Three known bytes stand for the earlier picture; finding them unchanged at the end shows
    // that the failed write never touched the file.
    write_bytes(png, {'o', 'l', 'd'});
    machine_reset(CARD_VGA);
    ASSERT_EQ(bios_set_mode(18), 1);
    scribble(4);
    auto shown = rendered();
    // The scribbled mode 18 screen is 640 x 480 random pixels, which cannot be compressed into
    // 1000 bytes, so the limit is reached while the picture is being written.
    EXPECT_EQ(with_disk_full_at(1000,
                                [&] {
                                    ::testing::internal::CaptureStderr();
                                    EXPECT_EQ(png_write_picture(png.c_str(), shown.get()), 0);
                                    const std::string message = ::testing::internal::GetCapturedStderr();
                                    EXPECT_EQ(message,
                                              "ERROR: cannot write the picture to " + png + ": File too large\n");
                                }),
              0);
    EXPECT_EQ(read_bytes(png), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"screen.png"});
}

} // namespace
