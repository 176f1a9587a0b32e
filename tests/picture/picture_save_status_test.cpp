// The reasons the picture saves give, and the loads' reason when memory runs
// out before a file is read: one table over the five save calls, each case a
// way to fail (or none).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/picture/picture.h"
#include "tests/support/picture_fixtures.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Runs each row of a table through one of five picture saves and checks the return value, the
// reason given and what is left behind. A row names the call, the pixel format, the layout and,
// where it has one, the fault to inject. GivesItsReason builds the picture and stream first, arms
// the fault, makes the call, then disarms before it checks and frees. A separate test at the end
// covers loads, telling a lack of memory from a file that does not open.
enum class Call { SAVE_PCX, WRITE_PCX, SAVE_MEMORY, SAVE_LOSSLESS, WRITE_LOSSLESS };

const char* call_name(Call call) {
    switch (call) {
    case Call::SAVE_PCX: return "picture_save_pcx";
    case Call::WRITE_PCX: return "picture_write_pcx";
    case Call::SAVE_MEMORY: return "picture_save_memory";
    case Call::SAVE_LOSSLESS: return "picture_save_pcx_lossless";
    case Call::WRITE_LOSSLESS: return "picture_write_pcx_lossless";
    }
    return "";
}

// The fault strikes call number fault_call of its kind, counted from 1; rows without a fault hold
// 0 there. A row has at most one way to fail, which keeps the expected status unambiguous.
struct StatusCase {
    const char* name;
    Call call;
    PixelFormat format;
    uint8_t bits; // the layout asked for (lossless: none)
    uint8_t planes;
    bool missing_folder;
    FaultKind fault; // FAULT_KIND_COUNT: none
    long long fault_call;
    Status status;
};

// Fault numbers pick the moment of failure: in an 8-bit save to a file the first FAULT_FILE_WRITE
// is the header and the second the trailer, while line data counts under FAULT_FILE_PUT_BYTE. A
// change in the order or number of writes moves these points, and the rows have to follow.
const StatusCase CASES[] = {
    {"saved", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, false, FAULT_KIND_COUNT, 0, Status::OK},
    {"written", Call::WRITE_PCX, PixelFormat::INDEXED, 1, 4, false, FAULT_KIND_COUNT, 0, Status::OK},
    {"saved_in_memory", Call::SAVE_MEMORY, PixelFormat::RGB, 8, 3, false, FAULT_KIND_COUNT, 0, Status::OK},
    {"saved_lossless", Call::SAVE_LOSSLESS, PixelFormat::RGB, 0, 0, false, FAULT_KIND_COUNT, 0, Status::OK},
    {"rgb_in_one_bit", Call::SAVE_PCX, PixelFormat::RGB, 1, 1, false, FAULT_KIND_COUNT, 0, Status::UNKNOWN_LAYOUT},
    {"indexed_in_three_planes", Call::WRITE_PCX, PixelFormat::INDEXED, 8, 3, false, FAULT_KIND_COUNT, 0,
     Status::UNKNOWN_LAYOUT},
    {"three_bits", Call::SAVE_MEMORY, PixelFormat::INDEXED, 3, 1, false, FAULT_KIND_COUNT, 0, Status::UNKNOWN_LAYOUT},
    {"no_folder", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, true, FAULT_KIND_COUNT, 0, Status::CANNOT_OPEN},
    {"no_folder_lossless", Call::SAVE_LOSSLESS, PixelFormat::INDEXED, 0, 0, true, FAULT_KIND_COUNT, 0,
     Status::CANNOT_OPEN},
    {"open_refused", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, false, FAULT_FILE_OPEN, 1, Status::CANNOT_OPEN},
    {"no_line_buffer", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, false, FAULT_HEAP_ALLOC, 1, Status::NO_MEMORY},
    {"no_line_buffer_in_a_stream", Call::WRITE_PCX, PixelFormat::RGB, 8, 3, false, FAULT_HEAP_ALLOC, 1,
     Status::NO_MEMORY},
    {"no_memory_block", Call::SAVE_MEMORY, PixelFormat::INDEXED, 8, 1, false, FAULT_HEAP_ALLOC, 1, Status::NO_MEMORY},
    {"no_colour_table", Call::SAVE_LOSSLESS, PixelFormat::RGB, 0, 0, false, FAULT_HEAP_ALLOC, 1, Status::NO_MEMORY},
    {"no_colour_table_in_a_stream", Call::WRITE_LOSSLESS, PixelFormat::RGB, 0, 0, false, FAULT_HEAP_ALLOC, 1,
     Status::NO_MEMORY},
    {"header_write", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, false, FAULT_FILE_WRITE, 1, Status::WRITE_FAILED},
    {"line_write", Call::SAVE_MEMORY, PixelFormat::INDEXED, 8, 1, false, FAULT_FILE_PUT_BYTE, 20, Status::WRITE_FAILED},
    {"trailer_write", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, false, FAULT_FILE_WRITE, 2, Status::WRITE_FAILED},
    {"close", Call::SAVE_PCX, PixelFormat::INDEXED, 8, 1, false, FAULT_FILE_CLOSE, 1, Status::WRITE_FAILED},
    {"close_of_memory", Call::SAVE_MEMORY, PixelFormat::INDEXED, 8, 1, false, FAULT_FILE_CLOSE, 1,
     Status::WRITE_FAILED},
    {"close_lossless", Call::SAVE_LOSSLESS, PixelFormat::INDEXED, 0, 0, false, FAULT_FILE_CLOSE, 1,
     Status::WRITE_FAILED},
    {"lossless_line_write", Call::WRITE_LOSSLESS, PixelFormat::RGBA, 0, 0, false, FAULT_FILE_PUT_BYTE, 3,
     Status::WRITE_FAILED},
};

struct SaveStatus : testing::TestWithParam<StatusCase> {
    ScratchDir scratch;
    long long blocks_before = heap_blocks_in_use();
    void TearDown() override {
        fault_reset();
        EXPECT_EQ(heap_blocks_in_use(), blocks_before) << "a block was not freed";
    }
};

// A small picture with every pixel its own value or colour.
Picture* small_picture(PixelFormat format) {
    Picture* picture = picture_create(9, 4, format);
    for (int y = 0; y < picture->height; ++y) {
        for (int x = 0; x < picture->width * pixel_bytes(format); ++x) {
            // Runs over bytes, not pixels, so each channel is filled from its own position.
            // Multiplying by 17 spreads 4-bit values over a whole byte: 15 becomes 255.
            picture_row(picture, y)[x] = static_cast<uint8_t>(test_value(x, y, 4) * 17);
        }
    }
    // With 256 entries in use, whatever byte was stored above is a valid index; RGB and RGBA
    // pictures have no palette.
    picture->palette_size = format == PixelFormat::INDEXED ? 256 : 0;
    return picture;
}

TEST_P(SaveStatus, GivesItsReason) {
    const StatusCase& c = GetParam();
    SCOPED_TRACE(call_name(c.call));
    // Made before the fault is armed, so its allocations neither fail nor use up the count, and
    // call 1 is the save's own first.
    Picture* picture = small_picture(c.format);
    ASSERT_NE(picture, nullptr);
    PcxWriteLayout layout{};
    layout.bits_per_pixel = c.bits;
    layout.planes = c.planes;
    layout.write_trailer = 1;
    // Nothing creates the folder named missing, so opening the file there fails without a fault.
    const std::string path = scratch.file(c.missing_folder ? "missing/out.pcx" : "out.pcx");
    // A stream to write into for the calls that take one, opened before the fault is armed.
    FileStream* stream =
        c.call == Call::WRITE_PCX || c.call == Call::WRITE_LOSSLESS ? file_open_memory_output() : nullptr;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (c.fault != FAULT_KIND_COUNT) {
        fault_arm(c.fault, c.fault_call);
    }
    // A call that stores no status leaves this value and fails the comparison below; a row
    // expecting OK starts from CUT_SHORT, the others from OK.
    Status status = c.status == Status::OK ? Status::CUT_SHORT : Status::OK; // anything but the status due
    int result = 0;
    switch (c.call) {
    case Call::SAVE_PCX: result = picture_save_pcx(picture, &layout, path.c_str(), &status); break;
    case Call::WRITE_PCX: result = picture_write_pcx(picture, &layout, stream, &status); break;
    case Call::SAVE_MEMORY: result = picture_save_memory(picture, &layout, &bytes, &size, &status); break;
    case Call::SAVE_LOSSLESS: result = picture_save_pcx_lossless(picture, path.c_str(), &status); break;
    case Call::WRITE_LOSSLESS: result = picture_write_pcx_lossless(picture, stream, &status); break;
    }
    // A fault number beyond the calls made would never fire and the save would succeed; this tells
    // such a row from one with a wrong status.
    if (c.fault != FAULT_KIND_COUNT) {
        EXPECT_EQ(fault_fired(c.fault), 1) << "the case's failure was delivered";
    }
    // Comes before the checks and the frees, so that none of them runs with a fault armed.
    fault_reset();
    EXPECT_EQ(result, c.status == Status::OK ? 1 : 0);
    EXPECT_EQ(status, c.status) << status_text(status);
    // The file check matters for the two calls given a path and the pointer check for the memory
    // save; for the other calls they hold trivially.
    if (c.status != Status::OK) {
        EXPECT_FALSE(file_exists(path)) << "a failed save leaves no file";
        EXPECT_EQ(bytes, nullptr) << "a failed save hands over no bytes";
    }
    heap_free(bytes);
    // The stream stays the test's own whether the write succeeded or not, so it is discarded here;
    // it is null for the three calls that take none.
    file_discard(stream);
    picture_free(picture);
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveStatus, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// Memory running out for the record, before any file is read, is told
// apart from a file that cannot be opened.
TEST(LoadStatus, NoMemoryForTheRecordIsNotAFileThatCannotBeOpened) {
    ScratchDir scratch;
    // A plain TEST has no fixture, so the block count is taken and compared by hand.
    const long long blocks_before = heap_blocks_in_use();
    // Two lines of four 8-bit pixels, one of 1s and one of 2s, without a trailer. The file is well
    // formed, so the failures on it below stem from the faults.
    const Bytes bytes = hand_file(make_header(5, 8, 1, 4, 2, 4), {Bytes(4, 1), Bytes(4, 2)});
    const std::string path = scratch.file("in.pcx");
    write_bytes(path, bytes);
    Status problem = Status::OK;
    fault_arm(FAULT_HEAP_ALLOC, 1);
    EXPECT_EQ(picture_load(path.c_str(), -1, &problem), nullptr);
    EXPECT_EQ(problem, Status::NO_MEMORY);
    // The file load used up the fault armed before it; the memory load needs one of its own.
    fault_arm(FAULT_HEAP_ALLOC, 1);
    LoadReport report{};
    EXPECT_EQ(picture_load_memory(bytes.data(), bytes.size(), -1, INT64_MAX, &report), nullptr);
    EXPECT_EQ(report.problem, Status::NO_MEMORY);
    // An allocation fault still armed here could turn the missing file's reason into NO_MEMORY,
    // the very mix-up this test looks for.
    fault_reset();
    EXPECT_EQ(picture_load(scratch.file("none.pcx").c_str(), -1, &problem), nullptr);
    EXPECT_EQ(problem, Status::CANNOT_OPEN);
    // This time the file exists and its opening is refused, which has to give the same reason as a
    // missing file.
    fault_arm(FAULT_FILE_OPEN, 1);
    EXPECT_EQ(picture_load(path.c_str(), -1, &problem), nullptr);
    EXPECT_EQ(problem, Status::CANNOT_OPEN);
    fault_reset();
    EXPECT_EQ(heap_blocks_in_use(), blocks_before);
}

} // namespace
