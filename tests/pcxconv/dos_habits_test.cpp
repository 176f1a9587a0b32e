// pcxconv as people used to DOS tools write to it: video modes in the
// hexadecimal of DOS documentation, adapters in capitals, and PCX files whose
// version or encoding byte other programs wrote outside the format's rules,
// which pcxconv reads as the independent readers do, with a warning.
#include <gtest/gtest.h>

#include "tests/support/decode_picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/png_reader.h"
#include "tests/support/program_runner.h"

using namespace pcximg;

namespace {

ProgramRun pcxconv(const ScratchDir& folder, const std::vector<std::string>& arguments) {
    return run_in_folder("pcxconv", folder.path, arguments);
}

Bytes png_rgb(const std::string& path) {
    Bytes rgb;
    int width = 0;
    int height = 0;
    return read_png_rgb(path, &rgb, &width, &height) ? rgb : Bytes{};
}

// A 16-colour picture of 24 x 10 pixels as a PCX file, an input for --mode.
void write_input(const ScratchDir& folder) {
    const PcxHeader header = make_header(5, 1, 4, 24, 10, 4);
    write_bytes(folder.file("in.pcx"), hand_file(header, hand_lines({1, 4}, 24, 10, 4)));
}

// Each spelling of a mode makes the file its decimal number makes.
TEST(PcxconvDosHabits, ModesInDecimalOrHexadecimal) {
    struct Spellings {
        const char* decimal;
        std::vector<std::string> others;
    };
    const Spellings table[] = {
        {"19", {"13h", "13H", "0x13", "0X13", "013h"}},
        {"13", {"0Dh", "0dh", "0xD", "0x0d"}},
        {"16", {"10h", "0x10"}},
        {"4", {"04h", "4h", "0x4"}},
    };
    ScratchDir folder;
    write_input(folder);
    for (const Spellings& mode : table) {
        ASSERT_EQ(pcxconv(folder, {"--mode", mode.decimal, "in.pcx", "decimal.pcx"}).status, 0) << mode.decimal;
        for (const std::string& other : mode.others) {
            SCOPED_TRACE("--mode " + other);
            const ProgramRun run = pcxconv(folder, {"--mode=" + other, "in.pcx", "other.pcx"});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(read_bytes(folder.file("other.pcx")), read_bytes(folder.file("decimal.pcx")));
        }
    }
}

TEST(PcxconvDosHabits, ModesThatAreNoneInAnySpelling) {
    ScratchDir folder;
    write_input(folder);
    for (const std::string mode :
         {"7h", "0x7", "14x", "0x13h", "13hh", "h", "0x", "0xg", "1Gh", "0x00000013", "-13h"}) {
        SCOPED_TRACE("--mode " + mode);
        const ProgramRun run = pcxconv(folder, {"--mode", mode, "in.pcx", "out.pcx"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  "ERROR: --mode " + mode + ": the video modes are 4, 5, 6 and 13-19\nTry 'pcxconv --help'.\n");
        EXPECT_FALSE(file_exists(folder.file("out.pcx")));
    }
}

TEST(PcxconvDosHabits, HelpGivesTheModesInBothNotations) {
    ScratchDir folder;
    const ProgramRun help = pcxconv(folder, {"--help"});
    for (const std::string row : {"   4 = 04h ", "  13 = 0Dh ", "  16 = 10h ", "  19 = 13h "}) {
        EXPECT_NE(help.out.find("\n" + row), std::string::npos) << row;
    }
}

TEST(PcxconvDosHabits, AdaptersInAnyCase) {
    ScratchDir folder;
    write_input(folder);
    ASSERT_EQ(pcxconv(folder, {"--mode", "16", "--adapter", "ega", "in.pcx", "lower.pcx"}).status, 0);
    for (const std::string adapter : {"EGA", "Ega", "eGa"}) {
        const ProgramRun run = pcxconv(folder, {"--mode", "16", "--adapter", adapter, "in.pcx", "other.pcx"});
        ASSERT_EQ(run.status, 0) << adapter << ": " << run.err;
        EXPECT_EQ(read_bytes(folder.file("other.pcx")), read_bytes(folder.file("lower.pcx"))) << adapter;
    }
    const ProgramRun refused = pcxconv(folder, {"--mode", "17", "--adapter", "EGA", "in.pcx", "out.pcx"});
    EXPECT_EQ(refused.err, "ERROR: the EGA has no video mode 17\nTry 'pcxconv --help'.\n");
}

// A kit sample with one header byte changed, as other programs wrote it, and
// the independent readers whose reading of such a file is the picture:
// those that read it at all read it as the unchanged file.
struct OddHeader {
    const char* sample;
    int offset; // 1: the version, 2: the encoding
    uint8_t value;
    std::vector<std::string> agreeing;
    const char* warning;
};

const OddHeader ODD_HEADERS[] = {
    {"vga256-gradient.pcx", 2, 2, {"pillow", "convert", "ffmpeg"}, "encoding 2 is neither 0 nor 1; read as run-length"},
    {"vga256-gradient.pcx",
     2,
     255,
     {"pillow", "convert", "ffmpeg"},
     "encoding 255 is neither 0 nor 1; read as run-length"},
    {"ega16-testcard.pcx", 2, 2, {"pillow", "convert", "ffmpeg"}, "encoding 2 is neither 0 nor 1; read as run-length"},
    {"cga4-bars.pcx", 2, 3, {"convert", "ffmpeg"}, "encoding 3 is neither 0 nor 1; read as run-length"},
    // Pillow refuses versions it does not know, FFmpeg those above 5.
    {"ega16-testcard.pcx", 1, 1, {"convert", "ffmpeg"}, "version 1 is no PCX version; read by its other fields"},
    {"ega16-testcard.pcx", 1, 7, {"convert"}, "version 7 is no PCX version; read by its other fields"},
    // ImageMagick looks for the 256-colour trailer in version-5 files only.
    {"vga256-gradient.pcx", 1, 1, {"ffmpeg"}, "version 1 is no PCX version; read by its other fields"},
    {"vga256-gradient.pcx", 1, 200, {}, "version 200 is no PCX version; read by its other fields"},
};

TEST(PcxconvOddHeaders, ReadAsTheIndependentReadersReadThem) {
    ScratchDir folder;
    make_kit_samples(folder.path);
    for (const OddHeader& odd : ODD_HEADERS) {
        SCOPED_TRACE(std::string(odd.sample) + " byte " + std::to_string(odd.offset) + " = " +
                     std::to_string(odd.value));
        Bytes file = read_bytes(folder.file(odd.sample));
        ASSERT_NE(file[odd.offset], odd.value);
        file[odd.offset] = odd.value;
        write_bytes(folder.file("odd.pcx"), file);
        ASSERT_EQ(pcxconv(folder, {odd.sample, "as_made.png"}).status, 0);
        const ProgramRun run = pcxconv(folder, {"odd.pcx", "odd.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, std::string("WARNING: odd.pcx: ") + odd.warning + "\n");
        EXPECT_EQ(run.out, "");
        const Bytes ours = png_rgb(folder.file("odd.png"));
        EXPECT_EQ(ours, png_rgb(folder.file("as_made.png")));
        for (const std::string& tool : odd.agreeing) {
            if (!oracle_available(tool)) {
                continue;
            }
            SCOPED_TRACE(tool);
            int width = 0;
            int height = 0;
            EXPECT_TRUE(oracle_rgb(tool, folder.file("odd.pcx"), &width, &height) == ours);
        }
    }
}

// Both bytes odd: both warnings; with --mode too; and a batch prints the
// warning beside its other messages while the conversion succeeds.
TEST(PcxconvOddHeaders, WarningsInEveryForm) {
    ScratchDir folder;
    make_kit_samples(folder.path);
    Bytes file = read_bytes(folder.file("ega16-testcard.pcx"));
    file[1] = 9;
    file[2] = 4;
    write_bytes(folder.file("odd.pcx"), file);
    const std::string warnings =
        "WARNING: odd.pcx: version 9 is no PCX version; read by its other fields\n"
        "WARNING: odd.pcx: encoding 4 is neither 0 nor 1; read as run-length\n";
    const ProgramRun to_png = pcxconv(folder, {"odd.pcx", "odd.png"});
    EXPECT_EQ(to_png.status, 0);
    EXPECT_EQ(to_png.err, warnings);
    const ProgramRun for_mode = pcxconv(folder, {"--mode", "12h", "odd.pcx", "odd-18.pcx"});
    EXPECT_EQ(for_mode.status, 0);
    EXPECT_EQ(for_mode.err, warnings);
    for (const char* jobs : {"1", "2"}) {
        const ProgramRun batch = pcxconv(folder, {"-j", jobs, "-o", "out", "odd.pcx", "cga4-bars.pcx"});
        EXPECT_EQ(batch.status, 0) << jobs;
        EXPECT_EQ(batch.err, warnings) << jobs;
        EXPECT_TRUE(file_exists(folder.file("out/odd.png")));
    }
}

// A file starting with a line feed is not taken for a PCX file with odd
// bytes: only plausible bits per pixel make one.
TEST(PcxconvOddHeaders, TextIsNoPcxFile) {
    ScratchDir folder;
    const std::string text = "\nHello, this is text.\n";
    write_bytes(folder.file("note.pcx"), Bytes(text.begin(), text.end()));
    const ProgramRun run = pcxconv(folder, {"note.pcx", "note.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: note.pcx: not a picture pcxconv reads\n");
}

} // namespace
