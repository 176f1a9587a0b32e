// image_open, image_close, read_header and read_vga_palette: results, the
// status they keep, where they leave the stream, and who owns the palette
// block; the statuses' texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/format/image_file.h"
#include "tests/format/codec_fixtures.h"
#include "tests/support/full_disk.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Tests the life of an ImageFile from open to close or discard, using real files in a scratch
// folder and images built from bytes. The helpers make files with a known trailer, and the fixture
// compares the heap's block count with the one taken at the start of the test. An open image
// accounts for one block and a loaded VGA palette for a second, so the counts show who still owns
// what. Faults are armed after the setup they must not hit and reset before the next clean step.
// The last test stands apart and checks the status texts.
Bytes trailer_palette() {
    Bytes palette(PCX_TRAILER_PALETTE_SIZE);
    for (size_t i = 0; i < palette.size(); ++i) {
        // Each run of 256 entries counts down from a start one higher than the run before: entries
        // 0, 256 and 512 are 255, 0 and 1 after the cast. A palette loaded from a shifted position
        // therefore does not compare equal.
        palette[i] = static_cast<uint8_t>(255 - i % 256 + i / 256);
    }
    return palette;
}

// A version-5 file of `size` bytes whose byte 769 from the end is `marker`
// (when it has one), followed by the test palette.
Bytes file_with_marker(size_t size, uint8_t marker) {
    Bytes file = header_bytes(make_header(5, 8, 1, 8, 1, 8));
    file.resize(size, 0x42);
    // A shorter file has no room for marker and palette, so `marker` is ignored and the filler
    // stays.
    if (size >= PCX_TRAILER_SIZE) {
        const Bytes palette = trailer_palette();
        // For 2000 bytes the marker goes to index 1231 and the palette fills 1232 to 1999. At
        // exactly 769 bytes the marker lands on byte 0, over the manufacturer; that does no harm
        // to a test that calls read_vga_palette without read_header.
        file[size - PCX_TRAILER_SIZE] = marker;
        std::copy(palette.begin(), palette.end(), file.end() - PCX_TRAILER_PALETTE_SIZE);
    }
    return file;
}

struct ImageFileTest : testing::Test {
    ScratchDir dir;
    // Taken anew for each test, since the framework builds a fresh fixture every time; the tests
    // compare against this baseline, not against zero.
    long long blocks = heap_blocks_in_use();
    void TearDown() override {
        // The fault state outlives the fixture, so a fault still armed here could strike in the
        // next test.
        fault_reset();
        EXPECT_EQ(heap_blocks_in_use(), blocks) << "blocks leaked";
    }
};

TEST_F(ImageFileTest, OpenForReadingReadsNothingAndPointsAtTheHeaderPalette) {
    // Three bytes are far less than a header, so an open that tried to read one could not succeed.
    write_bytes(dir.file("a.pcx"), {0x0A, 0x05, 0x01});
    ImageFile* image = image_open(dir.file("a.pcx").c_str(), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(heap_blocks_in_use(), blocks + 1);
    EXPECT_EQ(image->palette, image->header.header_palette);
    EXPECT_EQ(image->has_vga_palette, 0);
    EXPECT_EQ(file_get_byte(image->stream), 0x0A);
    EXPECT_EQ(image_close(image), 1);
}

TEST_F(ImageFileTest, OpenForWritingCreatesOrEmptiesAndWritesNothing) {
    const std::string path = dir.file("out.pcx");
    // Any of these nonzero values must select writing; the four bytes stored first make the
    // emptying visible.
    for (int for_writing : {1, 2, -1}) {
        write_bytes(path, {1, 2, 3, 4});
        ImageFile* image = image_open(path.c_str(), for_writing);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->palette, image->header.header_palette);
        EXPECT_EQ(image_close(image), 1);
        EXPECT_EQ(read_bytes(path).size(), 0u) << for_writing;
    }
    // The new file takes its name at the close, and a discarded one never.
    ImageFile* fresh = image_open(dir.file("new.pcx").c_str(), 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(file_exists(dir.file("new.pcx")));
    EXPECT_EQ(image_close(fresh), 1);
    EXPECT_TRUE(file_exists(dir.file("new.pcx")));
    ImageFile* dropped = image_open(path.c_str(), 1);
    ASSERT_NE(dropped, nullptr);
    ASSERT_EQ(file_write("abc", 1, 3, dropped->stream), 3u);
    image_discard(dropped);
    // The loop above left this file empty, so a size of 3 would mean that the discarded "abc" had
    // reached it.
    EXPECT_EQ(read_bytes(path).size(), 0u) << "the discarded file replaced the earlier one";
    // The exact listing also catches a leftover working file from the discarded output.
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"new.pcx", "out.pcx"}));
}

TEST_F(ImageFileTest, OpenFailsOnMissingNamesAndDirectoriesWithoutHoldingMemory) {
    struct Case {
        std::string name;
        int for_writing;
    };
    const Case cases[] = {
        {dir.file("missing.pcx"), 0}, {dir.path, 0}, {dir.path, 1}, {dir.file("no/such/folder.pcx"), 1}, {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_open(c.name.c_str(), c.for_writing), nullptr) << c.name << " " << c.for_writing;
        // Checked after each case, so that a leak is reported beside the open that caused it.
        EXPECT_EQ(heap_blocks_in_use(), blocks);
    }
    EXPECT_FALSE(file_exists(dir.file("missing.pcx")));
}

TEST_F(ImageFileTest, OpenFailuresOfRecordOrFileReleaseEverything) {
    const std::string path = dir.file("never.pcx");
    fault_arm(FAULT_HEAP_ALLOC, 1);
    EXPECT_EQ(image_open(path.c_str(), 1), nullptr);
    EXPECT_FALSE(file_exists(path)) << "the file was opened although the record could not be allocated";
    // Now the allocation succeeds and the open fails, so a count back at the baseline shows that
    // the record was released.
    fault_arm(FAULT_FILE_OPEN, 1);
    EXPECT_EQ(image_open(path.c_str(), 1), nullptr);
    EXPECT_EQ(heap_blocks_in_use(), blocks);
}

TEST_F(ImageFileTest, ReadHeaderValidatesAndLeavesTheStreamAtTheData) {
    struct Case {
        const char* name;
        size_t size;
        int manufacturer;
        int encoding;
        int version;
        int result;
    };
    const Case cases[] = {
        {"empty file", 0, 10, 1, 5, 0},          {"one byte", 1, 10, 1, 5, 0},
        {"127 bytes", 127, 10, 1, 5, 0},         {"header alone", 128, 10, 1, 5, 1},
        {"with data", 300, 10, 1, 5, 1},         {"encoding 2", 300, 10, 2, 5, 0},
        {"encoding 0", 300, 10, 0, 5, 0},        {"manufacturer 11", 300, 11, 1, 5, 0},
        {"unknown version 9", 300, 10, 1, 9, 1}, {"version 1", 300, 10, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = header_bytes(make_header(c.version, 8, 1, 8, 1, 8));
        // Set before the resize: with a size of 0 or 1 these indexes would no longer exist.
        file[0] = static_cast<uint8_t>(c.manufacturer);
        file[2] = static_cast<uint8_t>(c.encoding);
        file.resize(c.size, 0x37);
        if (c.size > PCX_HEADER_SIZE) {
            // Differs from the 0x37 filler, so reading 0x21 back proves that the stream stands at
            // byte 128 and not a little further on.
            file[PCX_HEADER_SIZE] = 0x21;
        }
        ImageFile* image = open_image_bytes(file);
        ASSERT_NE(image, nullptr);
        // Move away first: the header is always read from byte 0.
        ASSERT_EQ(file_seek(image->stream, 0, FILE_SEEK_END), 0);
        EXPECT_EQ(read_header(image), c.result);
        // A short file is reported as cut short whatever its bytes say; NOT_PCX needs a complete
        // header with a wrong manufacturer or encoding.
        const Status why = c.size < PCX_HEADER_SIZE ? Status::CUT_SHORT : Status::NOT_PCX;
        EXPECT_EQ(image->status, c.result == 1 ? Status::OK : why);
        if (c.result == 1) {
            EXPECT_EQ(image->header.version, c.version);
            EXPECT_EQ(file_get_byte(image->stream), c.size > PCX_HEADER_SIZE ? 0x21 : FILE_EOF);
        }
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(ImageFileTest, ReadVgaPaletteFindsTheTrailerByPositionOnly) {
    struct Case {
        const char* name;
        Bytes file;
        int result;
        bool loaded;
    };
    Bytes marker_too_late = file_with_marker(2000, 0x0B);
    marker_too_late[2000 - PCX_TRAILER_SIZE + 1] = PCX_TRAILER_MARKER; // 768 bytes from the end: not a trailer
    // The result and the loaded flag are separate: a file long enough for a trailer but without
    // the marker gives 1 and keeps the header palette, while one below 769 bytes gives 0.
    const Case cases[] = {
        {"marker in place", file_with_marker(2000, PCX_TRAILER_MARKER), 1, true},
        {"file of exactly 769 bytes", file_with_marker(PCX_TRAILER_SIZE, PCX_TRAILER_MARKER), 1, true},
        {"other byte in place", file_with_marker(2000, 0x0B), 1, false},
        {"marker without 768 bytes behind it", marker_too_late, 1, false},
        {"file of 500 bytes", file_with_marker(500, 0), 0, false},
        {"file of 768 bytes", file_with_marker(768, 0), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile* image = open_image_bytes(c.file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(read_vga_palette(image), c.result);
        EXPECT_EQ(image->has_vga_palette, c.loaded ? 1 : 0);
        if (c.loaded) {
            EXPECT_EQ(Bytes(image->palette, image->palette + PCX_TRAILER_PALETTE_SIZE), trailer_palette());
            EXPECT_EQ(heap_blocks_in_use(), blocks + 2);
            // The palette reaches to the last byte of the file, so a complete load leaves nothing
            // to read.
            EXPECT_EQ(file_get_byte(image->stream), FILE_EOF);
        } else {
            EXPECT_EQ(image->palette, image->header.header_palette);
            EXPECT_EQ(heap_blocks_in_use(), blocks + 1);
        }
        EXPECT_EQ(image_close(image), 1);
        EXPECT_EQ(heap_blocks_in_use(), blocks) << "image_close left the palette block";
    }
}

TEST_F(ImageFileTest, ReadVgaPaletteFailuresLeaveThePaletteFieldsAlone) {
    const Bytes file = file_with_marker(2000, PCX_TRAILER_MARKER);
    const FaultKind kinds[] = {FAULT_FILE_SEEK, FAULT_FILE_GET_BYTE, FAULT_HEAP_ALLOC, FAULT_FILE_READ};
    for (FaultKind kind : kinds) {
        SCOPED_TRACE(fault_kind_name(kind));
        ImageFile* image = open_image_bytes(file);
        ASSERT_NE(image, nullptr);
        // Armed only after the open, which allocates too and would otherwise take the heap fault
        // itself.
        fault_arm(kind, 1);
        EXPECT_EQ(read_vga_palette(image), 0);
        EXPECT_TRUE(fault_fired(kind));
        EXPECT_EQ(image->status, kind == FAULT_HEAP_ALLOC ? Status::NO_MEMORY : Status::CUT_SHORT);
        EXPECT_EQ(image->palette, image->header.header_palette);
        EXPECT_EQ(image->has_vga_palette, 0);
        // Only the image's own block may remain; in the read case this catches a palette block
        // that was allocated and then not filled.
        EXPECT_EQ(heap_blocks_in_use(), blocks + 1);
        // Cleared first so that the close runs without faults and its result can be checked.
        fault_reset();
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(ImageFileTest, ALoadedPaletteIsReplacedNotLeakedByASecondLoad) {
    const Bytes file = file_with_marker(2000, PCX_TRAILER_MARKER);
    ImageFile* image = open_image_bytes(file);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(read_vga_palette(image), 1);
    ASSERT_EQ(read_vga_palette(image), 1);
    // Still one block for the image and one for the palette; a third would be the first load's
    // palette, left behind.
    EXPECT_EQ(heap_blocks_in_use(), blocks + 2);
    EXPECT_EQ(Bytes(image->palette, image->palette + PCX_TRAILER_PALETTE_SIZE), trailer_palette());
    EXPECT_EQ(image_close(image), 1);
}

TEST_F(ImageFileTest, CloseReportsAFailedCloseOrFlushAndFreesAllTheSame) {
    const Bytes file = file_with_marker(2000, PCX_TRAILER_MARKER);
    ImageFile* loaded = open_image_bytes(file);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(read_vga_palette(loaded), 1);
    fault_arm(FAULT_FILE_CLOSE, 1);
    // A result of 0 does not leave the image open: both blocks are gone, so the caller must not
    // close it again.
    EXPECT_EQ(image_close(loaded), 0);
    EXPECT_EQ(heap_blocks_in_use(), blocks);

    // Buffered output to a full disk fails only at the close.
    EXPECT_EQ(with_disk_full_at(0,
                                [&] {
                                    ImageFile* full = image_open(dir.file("full.pcx").c_str(), 1);
                                    ASSERT_NE(full, nullptr);
                                    // The write reports all three bytes because they are only
                                    // buffered, so a caller that ignores the result of image_close
                                    // would miss the loss.
                                    ASSERT_EQ(file_write("abc", 1, 3, full->stream), 3u);
                                    EXPECT_EQ(image_close(full), 0);
                                    EXPECT_EQ(heap_blocks_in_use(), blocks);
                                }),
              0);
}

// A program may print any status's text: each one has its own.
TEST(StatusText, EveryStatusHasATextOfItsOwn) {
    std::set<std::string> texts;
    // Walks the numeric values from OK to WRITE_FAILED, so a status added after WRITE_FAILED is
    // not covered until this bound moves.
    for (int value = static_cast<int>(Status::OK); value <= static_cast<int>(Status::WRITE_FAILED); ++value) {
        const std::string text = status_text(static_cast<Status>(value));
        EXPECT_FALSE(text.empty()) << value;
        // -1 lies outside the range walked here and yields the fallback text, which a status
        // without a text of its own would share.
        EXPECT_NE(text, status_text(static_cast<Status>(-1))) << value << " falls through to the unknown";
        EXPECT_TRUE(texts.insert(text).second) << value << " shares its text";
    }
}

} // namespace
