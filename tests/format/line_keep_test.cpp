// decode_line_kept against decode_line: the same items taken, the kept bytes
// as decode_line decodes them, nothing else stored, and the same failures,
// on bytes in memory and through a file's buffer refills.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "dos/dos_heap.h"
#include "pcximg/format/line_keep.h"
#include "tests/format/codec_fixtures.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;

struct KeepCase {
    const char* name;
    LineKeep keep;
};

// The ways a reader keeps part of a line of LENGTH bytes (four planes of
// PLANE bytes, or one).
constexpr int32_t PLANE = 300;
constexpr int32_t LENGTH = 4 * PLANE;
constexpr KeepCase KEEPS[] = {
    {"nothing", {LENGTH, 0, 0}},
    {"a prefix", {LENGTH, 320, 1}},
    {"one byte", {LENGTH, 1, 1}},
    {"the whole line", {LENGTH, LENGTH, 1}},
    {"the start of each plane", {PLANE, 80, 4}},
    {"the start of two planes", {PLANE, 90, 2}},
    {"every plane whole", {PLANE, PLANE, 4}},
    {"every other byte", {2, 1, LENGTH / 2}},
};

bool kept(const LineKeep& keep, int32_t at) {
    return keep.stride > 0 && at / keep.stride < keep.parts && at % keep.stride < keep.kept;
}

// Encoded lines of every kind the walk meets: no runs, short runs, runs up
// to 63 crossing every edge, long flat stretches, photograph-like bytes;
// each followed by an item of no bytes, which the next line takes.
constexpr uint8_t EMPTY_RUN[] = {0xC0, 0x77};
constexpr int TEST_LINES = 300 + 1;

Bytes test_data() {
    Bytes data;
    for (uint32_t n = 0; n < (TEST_LINES - 1) / 5; ++n) {
        for (const Bytes& line : {random_line(n, LENGTH), photo_line(n, LENGTH), run_line(n, LENGTH, 63),
                                  run_line(n, LENGTH, 200), constant_line(static_cast<uint8_t>(0xC0 + n), LENGTH)}) {
            const Bytes items = encode_lines({line});
            data.insert(data.end(), items.begin(), items.end());
            data.insert(data.end(), std::begin(EMPTY_RUN), std::end(EMPTY_RUN));
        }
    }
    // Last, a line whose items (from the empty run ahead of it, which it
    // takes first) and the empty run behind it fill 18 blocks of 64 bytes
    // exactly: a run of 54, then literals. The empty run behind is the last
    // item of a block, and the line is whole without it.
    const size_t line_start = data.size() - std::size(EMPTY_RUN);
    data.push_back(0xC0 | 54);
    data.push_back(0x11);
    for (int32_t at = 54; at < LENGTH; ++at) {
        data.push_back(static_cast<uint8_t>(at % 0xC0));
    }
    data.insert(data.end(), std::begin(EMPTY_RUN), std::end(EMPTY_RUN));
    EXPECT_EQ((data.size() - line_start) % 64, 0u);
    data.push_back(0x01); // so that the last block is not the last byte
    return data;
}

Bytes file_of(const Bytes& data) {
    Bytes file = header_bytes(make_header(5, 8, 4, LENGTH, 1, PLANE));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Decodes up to `lines` lines both ways, `keep` for decode_line_kept,
// until the first failure; expects the same result and status, the kept
// bytes of every line decoded alike and the others untouched, and, when
// all were decoded, the stream left at the same byte.
void expect_as_decode_line(ImageFile* full, ImageFile* part, const LineKeep& keep, int lines) {
    ASSERT_EQ(read_header(full), 1);
    ASSERT_EQ(read_header(part), 1);
    Bytes whole(LENGTH);
    for (int line = 0; line < lines; ++line) {
        SCOPED_TRACE(testing::Message() << "line " << line);
        Bytes some(LENGTH, UNTOUCHED);
        const int expected = decode_line(full, whole.data(), LENGTH);
        ASSERT_EQ(decode_line_kept(part, some.data(), LENGTH, keep), expected);
        ASSERT_EQ(part->status, full->status);
        if (!expected) {
            return;
        }
        for (int32_t at = 0; at < LENGTH; ++at) {
            ASSERT_EQ(some[static_cast<size_t>(at)], kept(keep, at) ? whole[static_cast<size_t>(at)] : UNTOUCHED)
                << "byte " << at;
        }
    }
    EXPECT_EQ(file_get_byte(part->stream), file_get_byte(full->stream));
}

TEST(DecodeLineKept, TakesTheItemsDecodeLineTakesAndStoresOnlyWhatIsKept) {
    const long long blocks = heap_blocks_in_use();
    ScratchDir dir;
    const Bytes file = file_of(test_data());
    ASSERT_GT(file.size(), size_t{2 * 64 * 1024}); // the file crosses buffer refills
    for (const KeepCase& c : KEEPS) {
        SCOPED_TRACE(c.name);
        {
            ImageFile* full = open_image_bytes(file);
            ImageFile* part = open_image_bytes(file);
            expect_as_decode_line(full, part, c.keep, TEST_LINES);
            image_discard(full);
            image_discard(part);
        }
        ImageFile* full = open_image_file(dir, file, "full.pcx");
        ImageFile* part = open_image_file(dir, file, "part.pcx");
        expect_as_decode_line(full, part, c.keep, TEST_LINES);
        image_discard(full);
        image_discard(part);
    }
    EXPECT_EQ(heap_blocks_in_use(), blocks);
}

TEST(DecodeLineKept, ACutAnywhereFailsOnTheLineDecodeLineFailsOn) {
    const Bytes all = test_data();
    const Bytes data(all.begin(), all.begin() + 12000); // the first lines of each kind
    for (const KeepCase& c : KEEPS) {
        SCOPED_TRACE(c.name);
        for (size_t size = 0; size < data.size(); size += 1 + size % 7) {
            SCOPED_TRACE(testing::Message() << "cut at " << size);
            const Bytes file = file_of(Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(size)));
            ImageFile* full = open_image_bytes(file);
            ImageFile* part = open_image_bytes(file);
            expect_as_decode_line(full, part, c.keep, TEST_LINES);
            image_discard(full);
            image_discard(part);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

} // namespace
