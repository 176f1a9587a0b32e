// hedrix with each heap and file operation failing in turn: the message,
// what is still printed and the status follow the failure table. Under the
// sanitizer build a leak on any of these paths fails the run.
#include <gtest/gtest.h>

#include "tests/hedrix/hedrix_fixture.h"

using namespace pcximg;

namespace {

// Runs hedrix once per row of a fault table and compares everything it prints, and its status,
// with what a run without a fault gives. Each test builds one kind of file and hands it with its
// table to check_faults, which does all the running. Calls of a kind are counted from 1 within a
// run, so a row depends on the order in which hedrix allocates, seeks, reads and closes. A row
// that expects everything and no message marks a call number at which a fault must leave the run
// unaffected.
const std::string NAME = "f.pcx";
const std::string OUT_OF_MEMORY = "ERROR: out of memory\n";
const std::string CANNOT_OPEN = "ERROR: cannot open file f.pcx\n";
const std::string CANNOT_READ = "ERROR: cannot read file f.pcx\n";
// This message starts with "Error:" where the others have "ERROR:"; the texts are compared byte
// for byte, so the difference counts.
const std::string CANNOT_CLOSE = "Error: cannot close file f.pcx\n";

// What a run prints: nothing but the banner, the report without a listing,
// or everything.
enum Printed { BANNER_ONLY, REPORT_ONLY, EVERYTHING };

// An empty err does not by itself mean success: a row with REPORT_ONLY and no message still
// expects status 2.
struct FaultCase {
    const char* kind;
    int call; // the nth call of that kind fails
    Printed printed;
    std::string err;
};

Bytes trailer_palette() {
    Bytes palette(PCX_TRAILER_PALETTE_SIZE);
    for (size_t at = 0; at < palette.size(); at++) {
        // The cast wraps at 256, so entry 1 is 3, 4, 5 and entry 85 is 255, 0, 1.
        palette[at] = static_cast<uint8_t>(at);
    }
    return palette;
}

PcxHeader version_5_header() { return make_header(PCX_VERSION_3_0, 8, 1, 64, 16, 64); }

void check_faults(const Bytes& file, const std::vector<FaultCase>& cases) {
    ScratchDir dir;
    write_bytes(dir.file(NAME), file);
    // The run without a fault supplies the expected output, so the tables need not repeat the
    // report text.
    const ProgramRun clean = run_hedrix(dir.path, {NAME});
    ASSERT_EQ(clean.status, 0) << clean.err;
    // The palette type line is the last one before the listing; the + 1 takes in its newline, so
    // report_only ends exactly where a listing would begin.
    const size_t report_end = clean.out.find(line_starting(clean.out, "Palette type: ")) +
                              line_starting(clean.out, "Palette type: ").size() + 1;
    const std::string report_only = clean.out.substr(0, report_end);

    for (const FaultCase& c : cases) {
        // Gives for example "file_read:2", the second read of the run.
        const std::string fault = std::string(c.kind) + ":" + std::to_string(c.call);
        SCOPED_TRACE(fault);
        const ProgramRun run = run_hedrix(dir.path, {NAME}, {{"PCXIMG_FAULT", fault}});
        const std::string expected_out = c.printed == BANNER_ONLY   ? HEDRIX_BANNER
                                         : c.printed == REPORT_ONLY ? report_only
                                                                    : clean.out;
        EXPECT_EQ(run.out, expected_out);
        EXPECT_EQ(run.err, c.err);
        // Status 0 needs both a full listing and no message. A failed first close prints
        // everything and still ends with 2.
        EXPECT_EQ(run.status, c.err.empty() && c.printed == EVERYTHING ? 0 : 2);
    }
}

TEST(HedrixFaults, VersionFiveFileWithTrailer) {
    const Bytes palette = trailer_palette();
    // With a trailer, the second allocation and the second read belong to the palette, so failing
    // either one leaves the report without a listing.
    const Bytes file = pcx_with_data(version_5_header(), 1000, &palette);
    check_faults(file, {
                           {"heap_alloc", 1, BANNER_ONLY, OUT_OF_MEMORY},
                           {"heap_alloc", 2, REPORT_ONLY, OUT_OF_MEMORY},
                           {"heap_alloc", 3, EVERYTHING, ""},
                           {"file_open", 1, BANNER_ONLY, CANNOT_OPEN},
                           {"file_open", 2, EVERYTHING, ""},
                           {"file_seek", 1, BANNER_ONLY, CANNOT_READ},
                           {"file_seek", 2, REPORT_ONLY, CANNOT_READ},
                           {"file_seek", 3, EVERYTHING, ""},
                           {"file_read", 1, BANNER_ONLY, CANNOT_READ},
                           // A short palette read ends the run without a message.
                           {"file_read", 2, REPORT_ONLY, ""},
                           {"file_read", 3, EVERYTHING, ""},
                           // The marker byte exists (the seek proved it), so a failed get is a read error.
                           {"file_get_byte", 1, REPORT_ONLY, CANNOT_READ},
                           {"file_get_byte", 2, EVERYTHING, ""},
                           {"file_close", 1, EVERYTHING, CANNOT_CLOSE},
                           {"file_close", 2, EVERYTHING, ""},
                       });
}

TEST(HedrixFaults, VersionFiveFileWithoutTrailer) {
    // The file has 128 + 1000 = 1128 bytes, so the seek to 769 bytes before the end succeeds and
    // finds a zero at offset 359. Without the marker there is no palette to load, and faults on
    // the second allocation or read change nothing.
    const Bytes file = pcx_with_data(version_5_header(), 1000);
    check_faults(file, {
                           {"heap_alloc", 1, BANNER_ONLY, OUT_OF_MEMORY},
                           {"heap_alloc", 2, EVERYTHING, ""},
                           {"file_open", 1, BANNER_ONLY, CANNOT_OPEN},
                           {"file_seek", 1, BANNER_ONLY, CANNOT_READ},
                           {"file_seek", 2, REPORT_ONLY, CANNOT_READ},
                           {"file_seek", 3, EVERYTHING, ""},
                           {"file_read", 1, BANNER_ONLY, CANNOT_READ},
                           {"file_read", 2, EVERYTHING, ""},
                           {"file_get_byte", 1, REPORT_ONLY, CANNOT_READ},
                           {"file_get_byte", 2, EVERYTHING, ""},
                           {"file_close", 1, EVERYTHING, CANNOT_CLOSE},
                       });
}

TEST(HedrixFaults, OtherVersionsAreNotSearchedForATrailer) {
    const Bytes palette = trailer_palette();
    PcxHeader header = version_5_header();
    // The trailer is present, but this version must keep hedrix from looking for it: the second
    // seek and the first single-byte read, which fail the version 5 runs, have no effect here.
    header.version = PCX_VERSION_2_8_PALETTE;
    const Bytes file = pcx_with_data(header, 1000, &palette);
    check_faults(file, {
                           {"heap_alloc", 2, EVERYTHING, ""},
                           {"file_seek", 2, EVERYTHING, ""},
                           {"file_read", 2, EVERYTHING, ""},
                           {"file_get_byte", 1, EVERYTHING, ""},
                           {"file_close", 1, EVERYTHING, CANNOT_CLOSE},
                       });
}

} // namespace
