// lumisk's command line: the argument and mode rules, the usage text, the
// messages and the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/lumisk/lumisk_fixture.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

const std::string READ_FAILURE_PREFIX =
    "\nLUMISK - PCX Image File Display Demonstration Program\n\nERROR: Could not read file ";

struct LumiskArguments : ::testing::Test {
    ScratchDir dir;
    std::string picture;
    void SetUp() override {
        write_bytes(dir.file("p.pcx"), make_pcx(make_header(2, 1, 4, 16, 2, 2), {Bytes(8, 0x5A), Bytes(8, 0xA5)}));
        picture = "p.pcx";
    }
    std::string screen() const { return dir.file("screen.png"); }
};

// Refused arguments: the usage text, status 2, and the adapter never leaves
// its start-up mode (no screen picture is written).
TEST_F(LumiskArguments, UsageForWrongCountsAndModes) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {picture},
        {picture, "18", "extra"},
        {picture, "7"},
        {picture, "12"},
        {picture, "20"},
        {picture, "0"},
        {picture, "255"},
        {picture, "3"},
        {picture, "-13"},
        {picture, "abc"},
        {picture, ""},
        {picture, "x13"},
        {picture, "- 13"},
        {picture, "\n13"},
        {picture, "65549"}, // 13 + 65536: refused, not wrapped into range
        {picture, "99999999999999999999"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::Message() << arguments.size() << " arguments"
                                        << (arguments.size() > 1 ? ", mode \"" + arguments[1] + "\"" : std::string()));
        const ProgramRun run = run_lumisk(dir.path, arguments, "vga", screen());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, LUMISK_BANNER);
        EXPECT_EQ(run.err, LUMISK_USAGE);
        EXPECT_FALSE(file_exists(screen()));
    }
}

// --help and --version only as the only argument, after the banner, status
// 0, the adapter untouched; beside a mode they are file names.
TEST_F(LumiskArguments, HelpAndVersionAsTheOnlyArgument) {
    const ProgramRun help = run_lumisk(dir.path, {"--help"}, "vga", screen());
    EXPECT_EQ(help.out, LUMISK_BANNER + LUMISK_USAGE);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    const ProgramRun version = run_lumisk(dir.path, {"--version"}, "vga", screen());
    EXPECT_EQ(version.out, LUMISK_BANNER + "lumisk " PCXIMG_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(file_exists(screen()));
    const ProgramRun as_name = run_lumisk(dir.path, {"--version", "13"}, "vga", screen());
    EXPECT_EQ(as_name.status, 2);
    EXPECT_EQ(as_name.err, READ_FAILURE_PREFIX + "--version.\n");
}

TEST_F(LumiskArguments, ModeArgumentsReadUpToTheFirstNonDigit) {
    for (const std::string mode :
         {"13x", " 13", "\t 13", "+13", "013", "4", "5", "6", "14", "15", "16", "17", "18", "19", "19.5", "18 junk"}) {
        SCOPED_TRACE("mode \"" + mode + "\"");
        const ProgramRun run = run_lumisk(dir.path, {picture, mode}, "vga", screen());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, LUMISK_BANNER);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(file_exists(screen())); // the mode was set and restored
        std::remove(screen().c_str());
    }
}

TEST_F(LumiskArguments, ModeTheAdapterRefuses) {
    struct Refusal {
        const char* adapter;
        const char* mode;
        const char* shown;
    };
    for (const Refusal& r : {Refusal{"cga", "13", "13"}, Refusal{"cga", " 19x", "19"}, Refusal{"ega", "18", "18"},
                             Refusal{"ega", "19", "19"}}) {
        SCOPED_TRACE(std::string(r.adapter) + " mode " + r.mode);
        const ProgramRun run = run_lumisk(dir.path, {picture, r.mode}, r.adapter, screen());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, LUMISK_BANNER);
        EXPECT_EQ(run.err, std::string("ERROR: could not set display adapter to mode ") + r.shown + ".\n");
        EXPECT_FALSE(file_exists(screen()));
    }
}

// A failed display: the mode is set and restored (the screen picture is
// written at the restore), then the message names the file as typed.
TEST_F(LumiskArguments, FilesThatCannotBeShown) {
    PcxHeader invalid = make_header(5, 1, 4, 16, 2, 2);
    invalid.manufacturer = 0;
    write_bytes(dir.file("bad.pcx"), make_pcx(invalid, {Bytes(8, 0)}));
    Bytes cut = make_pcx(make_header(5, 1, 4, 640, 480, 80), std::vector<Bytes>(480, Bytes(320, 0x0F)));
    cut.resize(cut.size() / 2);
    write_bytes(dir.file("cut.pcx"), cut);
    write_bytes(dir.file("tiny.pcx"), make_pcx(make_header(5, 8, 1, 8, 1, 8), {Bytes(8, 1)}));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.pcx", "18"}, {"./missing.pcx", "13"}, {"bad.pcx", "16"},
        {"cut.pcx", "18"},     {"tiny.pcx", "19"}, // version 5 shown in mode 19, too short for its trailer
        {".", "18"},
    };
    for (const auto& [name, mode] : cases) {
        SCOPED_TRACE(name + " in mode " + mode);
        const ProgramRun run = run_lumisk(dir.path, {name, mode}, "vga", screen());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, LUMISK_BANNER);
        EXPECT_EQ(run.err, READ_FAILURE_PREFIX + name + ".\n");
        EXPECT_TRUE(file_exists(screen()));
        std::remove(screen().c_str());
    }
}

// A file whose layout does not suit the mode is shown without complaint.
TEST_F(LumiskArguments, MismatchedLayoutIsShownAnyway) {
    write_bytes(dir.file("wide.pcx"),
                make_pcx(make_header(5, 8, 3, 1000, 3, 1000), std::vector<Bytes>(3, Bytes(3000, 7))));
    for (const char* mode : {"4", "6", "13", "18", "19"}) {
        const ProgramRun run = run_lumisk(dir.path, {"wide.pcx", mode});
        EXPECT_EQ(run.status, 0) << mode << ": " << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(LumiskArguments, EndOfInputCountsAsTheKey) {
    const ProgramRun run = run_in_folder("lumisk", dir.path, {picture, "18"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

} // namespace
