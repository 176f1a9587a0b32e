// Names that would talk to the terminal: every program prints a control
// byte of a file name or argument as \xHH (here ESC and BEL of a name that
// would set the window title and clear the screen), and an ordinary name,
// blanks and UTF-8 included, exactly as typed.
#include <gtest/gtest.h>

#include <string>

#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/test_files.h"

namespace {

const std::string HOSTILE = "\x1b]0;OWNED\a\x1b[2J\x7f.pcx";
const std::string HOSTILE_PRINTED = "\\x1b]0;OWNED\\x07\\x1b[2J\\x7f.pcx";
const std::string ORDINARY = "a picture \xc3\xa9t\xc3\xa9.pcx";

LimitedRun run_in(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& screen = "none") {
    LimitOptions options;
    options.working_dir = dir.path;
    options.environment = {{"PCXIMG_SCREEN", screen}};
    return run_limited(program, arguments, options);
}

bool has_control_bytes(const std::string& text) {
    for (const char byte : text) {
        const unsigned char value = static_cast<unsigned char>(byte);
        if ((value < 0x20 && value != '\n') || value == 0x7f) {
            return true;
        }
    }
    return false;
}

TEST(UnusualNames, ControlBytesOfAMissingFileArePrintedEscaped) {
    ScratchDir dir;
    for (const std::string& name : {HOSTILE, ORDINARY}) {
        const std::string printed = name == HOSTILE ? HOSTILE_PRINTED : ORDINARY;
        SCOPED_TRACE(printed);
        const LimitedRun hedrix = run_in(dir, "hedrix", {name});
        EXPECT_EQ(hedrix.err, "ERROR: cannot open file " + printed + "\n");
        for (const std::string program : {"lumisk", "vortan"}) {
            const LimitedRun run = run_in(dir, program, {name, "19"});
            const std::string& banner = program == "lumisk" ? LUMISK_BANNER : VORTAN_BANNER;
            EXPECT_EQ(run.err, banner + "\nERROR: Could not read file " + printed + ".\n") << program;
            EXPECT_EQ(run.status, 2);
        }
    }
}

// HEDRIX names the file in its report too, on standard output.
TEST(UnusualNames, TheReportAndEveryMessageOfHedrixNameTheFileEscaped) {
    ScratchDir dir;
    write_noise_picture(dir.file(HOSTILE));
    const LimitedRun report = run_in(dir, "hedrix", {HOSTILE});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("PCX filename: " + HOSTILE_PRINTED + "\n"), std::string::npos) << report.out;
    EXPECT_FALSE(has_control_bytes(report.out));
    write_bytes(dir.file(HOSTILE), Bytes(200, 0));
    const LimitedRun invalid = run_in(dir, "hedrix", {HOSTILE});
    EXPECT_EQ(invalid.err, "ERROR: file " + HOSTILE_PRINTED + " not valid PCX format\n");
    EXPECT_FALSE(has_control_bytes(invalid.out));
    write_bytes(dir.file(HOSTILE), Bytes(10, 0));
    EXPECT_EQ(run_in(dir, "hedrix", {HOSTILE}).err, "ERROR: cannot read file " + HOSTILE_PRINTED + "\n");
}

// The monitor names its PNG path, and the boot its settings, the same way.
TEST(UnusualNames, ThePngPathAndTheSettingsAreNamedEscaped) {
    ScratchDir dir;
    write_noise_picture(dir.file("noise.pcx"));
    const LimitedRun png = run_in(dir, "lumisk", {"noise.pcx", "19"}, "png:missing/" + HOSTILE);
    EXPECT_EQ(png.status, 2);
    EXPECT_NE(png.err.find("missing/" + HOSTILE_PRINTED + ": No such file or directory"), std::string::npos) << png.err;
    EXPECT_FALSE(has_control_bytes(png.err));
    const LimitedRun setting = run_in(dir, "lumisk", {"noise.pcx", "19"}, "tty\x1b[2J");
    EXPECT_EQ(setting.status, 2);
    EXPECT_NE(setting.err.find("PCXIMG_SCREEN=tty\\x1b[2J is not valid"), std::string::npos) << setting.err;
    EXPECT_FALSE(has_control_bytes(setting.err));
    LimitOptions options;
    options.working_dir = dir.path;
    options.environment = {{"PCXIMG_SCREEN", "none"}, {"PCXIMG_ADAPTER", "vga\x1b[2J"}};
    const LimitedRun adapter = run_limited("lumisk", {"noise.pcx", "19"}, options);
    EXPECT_EQ(adapter.status, 2);
    EXPECT_EQ(adapter.err, "ERROR: PCXIMG_ADAPTER=vga\\x1b[2J is not valid; use vga, ega, cga or hercules\n");
}

} // namespace
