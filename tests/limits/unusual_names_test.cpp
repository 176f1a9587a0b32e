// Names that would talk to the terminal: every program prints a control
// character of a file name or argument as \xHH (here ESC and BEL of a name
// that would set the window title and clear the screen, and CSI, 9Bh, the
// one-byte ESC [, raw and as U+009B), and an ordinary name, blanks and UTF-8
// included, exactly as typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/printable.h"
#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/test_files.h"

using namespace pcximg::dos;

namespace {

const std::string HOSTILE = "\x1b]0;OWNED\a\x1b[2J\x7f.pcx";
const std::string HOSTILE_PRINTED = "\\x1b]0;OWNED\\x07\\x1b[2J\\x7f.pcx";
const std::string ORDINARY = "a picture \xc3\xa9t\xc3\xa9.pcx";
// CSI 2 J, which clears the screen of a terminal that reads C1 controls: as
// a raw byte in a Latin-1 name (not UTF-8, so read byte by byte), and as
// U+009B in a valid UTF-8 one.
const std::string RAW_CSI = std::string("\x9b") + "2J\xe9.pcx";
const std::string RAW_CSI_PRINTED = "\\x9b2J\xe9.pcx";
const std::string UTF8_CSI = std::string("\xc3\xa9\xc2\x9b") + "2J.pcx";
const std::string UTF8_CSI_PRINTED = "\xc3\xa9\\xc2\\x9b2J.pcx";

struct PrintedName {
    const char* name;
    const char* printed;
};

// What the one rule makes of each kind of byte. A text is taken as UTF-8
// only when all of it is valid UTF-8; else every byte 80h-9Fh is a control.
const PrintedName PRINTED_NAMES[] = {
    {"plain.pcx", "plain.pcx"},
    {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
    {"\x80\x9b\x9f", "\\x80\\x9b\\x9f"},                              // C1 bytes alone
    {"caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},                         // Latin-1 letters and blanks as they are
    {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},                     // U+0080 and U+009F
    {"\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},                         // U+00A0 and U+00BF are no controls
    {"\xc5\x9b\xd0\x90\xe2\x80\x9c", "\xc5\x9b\xd0\x90\xe2\x80\x9c"}, // 80h-9Fh inside letters
    {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                         // four bytes
    {"\xc5\x9b\x9b", "\xc5\\x9b\\x9b"},                               // a stray 9Bh: not UTF-8 after all
    {"\xc0\x9b", "\xc0\\x9b"},                                        // an overlong ESC [
    {"\xed\xa0\x80", "\xed\xa0\\x80"},                                // a surrogate
    {"\xc2", "\xc2"},                                                 // cut short
};

std::string written_printable(const char* text) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    write_printable(stream, text);
    std::fclose(stream);
    std::string written(buffer, size);
    std::free(buffer);
    return written;
}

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

TEST(UnusualNames, TheOneRuleEscapesC0DeleteAndC1) {
    for (const PrintedName& name : PRINTED_NAMES) {
        SCOPED_TRACE(name.printed);
        EXPECT_EQ(written_printable(name.name), name.printed);
        char copy[64];
        printable_copy(name.name, copy, sizeof copy);
        EXPECT_STREQ(copy, name.printed);
    }
}

// A copy too short for the text ends before an escape or a UTF-8
// character, never inside one.
TEST(UnusualNames, ACutCopyEndsBetweenCharacters) {
    const PrintedName cut_at_four[] = {
        {"ab\x9b", "ab"}, {"ab\xc2\x9b", "ab"}, {"ab\xc3\xa9", "ab"}, {"a\xc3\xa9", "a\xc3\xa9"}, {"\x1b", ""}};
    for (const PrintedName& name : cut_at_four) {
        SCOPED_TRACE(name.printed);
        char copy[4];
        printable_copy(name.name, copy, sizeof copy);
        EXPECT_STREQ(copy, name.printed);
    }
}

TEST(UnusualNames, ControlBytesOfAMissingFileArePrintedEscaped) {
    ScratchDir dir;
    const std::pair<std::string, std::string> names[] = {
        {HOSTILE, HOSTILE_PRINTED}, {RAW_CSI, RAW_CSI_PRINTED}, {UTF8_CSI, UTF8_CSI_PRINTED}, {ORDINARY, ORDINARY}};
    for (const auto& [name, printed] : names) {
        SCOPED_TRACE(printed);
        const LimitedRun hedrix = run_in(dir, "hedrix", {name});
        EXPECT_EQ(hedrix.err, "ERROR: cannot open file " + printed + "\n");
        for (const std::string program : {"lumisk", "vortan"}) {
            const LimitedRun run = run_in(dir, program, {name, "19"});
            const std::string& banner = program == "lumisk" ? LUMISK_BANNER : VORTAN_BANNER;
            EXPECT_EQ(run.err, banner + "\nERROR: Could not read file " + printed + ".\n") << program;
            EXPECT_EQ(run.status, 2);
        }
        const LimitedRun pcxconv = run_in(dir, "pcxconv", {name, "out.png"});
        EXPECT_EQ(pcxconv.err, "ERROR: " + printed + ": No such file or directory\n");
        EXPECT_EQ(pcxconv.status, 2);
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
