// capture_to_memory against capture_to_file: the same bytes for the same
// screen in each mode, the same refusals, and every failure made in turn,
// which hands over nothing and leaks nothing.
#include <filesystem>

#include "dos/dos_heap.h"
#include "pcximg/screen/palette_capture.h"
#include "tests/capture/capture_fixture.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// A capture's bytes, or none; the block is freed here.
struct MemoryCapture {
    int result = 0;
    Status status = Status::OK;
    Bytes bytes;
    bool handed_over = false; // *bytes was set
};

MemoryCapture capture_bytes(int16_t mode, int16_t page, int16_t width, int16_t height) {
    MemoryCapture capture;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    capture.result = capture_to_memory(mode, page, width, height, &bytes, &size, &capture.status);
    capture.handed_over = bytes != nullptr;
    if (bytes != nullptr) {
        capture.bytes.assign(bytes, bytes + size);
        heap_free(bytes);
    }
    return capture;
}

using CaptureMemory = CaptureTest;

TEST_F(CaptureMemory, HoldsTheBytesOfTheFile) {
    struct Case {
        CardKind adapter;
        int16_t mode;
        int16_t width;
        int16_t height;
    };
    const Case cases[] = {
        {CARD_CGA, 4, 640, 480},  {CARD_CGA, 6, 37, 11},    {CARD_EGA, 13, 640, 480},
        {CARD_EGA, 16, 101, 7},   {CARD_VGA, 17, 640, 480}, {CARD_VGA, 18, 640, 480},
        {CARD_VGA, 19, 640, 480}, {CARD_VGA, 19, 3, 2},     {CARD_HERCULES, HERCULES_MODE, 720, 348},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode << " " << c.width << "x"
                                        << c.height);
        power_on_in_mode(c.adapter, c.mode);
        fill_screen(c.mode, static_cast<uint32_t>(c.mode) * 7 + 1);
        const std::string path = dir.file("screen.pcx");
        Status file_status = Status::CANNOT_OPEN;
        ASSERT_EQ(capture_to_file(path.c_str(), c.mode, 0, c.width, c.height, &file_status), 1);
        EXPECT_EQ(file_status, Status::OK);
        const MemoryCapture capture = capture_bytes(c.mode, 0, c.width, c.height);
        EXPECT_EQ(capture.result, 1);
        EXPECT_EQ(capture.status, Status::OK);
        EXPECT_TRUE(capture.bytes == read_bytes(path)) << "the bytes differ from the file's";
    }
}

TEST_F(CaptureMemory, RefusesWhatTheFileRefuses) {
    for (const RefusedCapture& c : REFUSED_CAPTURES) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page << " size " << c.width << " x "
                                        << c.height);
        Status file_status = Status::OK;
        EXPECT_EQ(capture_to_file(dir.file("x.pcx").c_str(), c.mode, c.page, c.width, c.height, &file_status), 0);
        const MemoryCapture capture = capture_bytes(c.mode, c.page, c.width, c.height);
        EXPECT_EQ(capture.result, 0);
        EXPECT_EQ(capture.status, c.status);
        EXPECT_EQ(capture.status, file_status);
        EXPECT_FALSE(capture.handed_over);
    }
}

// Every allocation failing in turn, in the file and in memory (where the
// growing block adds allocations of its own): 0 with no bytes handed over
// and nothing left, the record's failure reported as no memory; the run
// with no failure left succeeds.
TEST_F(CaptureMemory, EachAllocationFailingInTurn) {
    power_on_in_mode(CARD_VGA, 19);
    fill_screen(19, 5);
    const std::string path = dir.file("screen.pcx");
    for (const bool into_memory : {false, true}) {
        for (long long n = 1;; n++) {
            SCOPED_TRACE(testing::Message() << (into_memory ? "memory" : "file") << ", allocation " << n);
            std::filesystem::remove(path);
            fault_arm(FAULT_HEAP_ALLOC, n);
            MemoryCapture capture;
            if (into_memory) {
                capture = capture_bytes(19, 0, 320, 200);
            } else {
                capture.result = capture_to_file(path.c_str(), 19, 0, 320, 200, &capture.status);
            }
            const bool fired = fault_fired(FAULT_HEAP_ALLOC) == 1;
            fault_reset();
            EXPECT_EQ(heap_blocks_in_use(), heap_before);
            if (!fired) {
                EXPECT_EQ(capture.result, 1);
                EXPECT_EQ(capture.status, Status::OK);
                break;
            }
            EXPECT_EQ(capture.result, 0);
            EXPECT_FALSE(capture.handed_over);
            EXPECT_FALSE(file_exists(path));
            if (n == 1) {
                EXPECT_EQ(capture.status, Status::NO_MEMORY) << "the record's allocation";
            } else {
                EXPECT_TRUE(capture.status == Status::NO_MEMORY || capture.status == Status::WRITE_FAILED);
            }
            ASSERT_LT(n, 200);
        }
    }
}

// The stream's own steps failing: no bytes, a reason, nothing left. A
// small capture keeps the sweep of its bytes short.
TEST_F(CaptureMemory, EachStreamFailureInTurn) {
    power_on_in_mode(CARD_VGA, 18);
    fill_screen(18, 9);
    for (const FaultKind kind : {FAULT_FILE_OPEN, FAULT_FILE_WRITE, FAULT_FILE_PUT_BYTE, FAULT_FILE_CLOSE}) {
        for (long long n = 1;; n++) {
            SCOPED_TRACE(testing::Message() << fault_kind_name(kind) << ":" << n);
            fault_arm(kind, n);
            const MemoryCapture capture = capture_bytes(18, 0, 64, 8);
            const bool fired = fault_fired(kind) == 1;
            fault_reset();
            EXPECT_EQ(heap_blocks_in_use(), heap_before);
            if (!fired) {
                EXPECT_EQ(capture.result, 1);
                break;
            }
            EXPECT_EQ(capture.result, 0);
            EXPECT_FALSE(capture.handed_over);
            EXPECT_EQ(capture.status, kind == FAULT_FILE_OPEN ? Status::CANNOT_OPEN : Status::WRITE_FAILED);
            ASSERT_LT(n, 5000);
        }
    }
}

} // namespace
