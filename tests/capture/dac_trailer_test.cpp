// write_dac_trailer: the trailer read from the emulated VGA's DAC, and its
// failure paths.
#include <gtest/gtest.h>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pcximg/screen/palette_capture.h"
#include "tests/format/codec_fixtures.h"
#include "tests/support/full_disk.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Fixture with a scratch directory and an output path per test. The member order matters: path is
// built from dir. The heap count taken before the test body runs is the one TearDown compares
// with.
struct DacTrailer : testing::Test {
    ScratchDir dir;
    std::string path = dir.file("trailer.pcx");
    long long blocks = heap_blocks_in_use();

    void SetUp() override {
        machine_reset(CARD_VGA);
        // Entry 10, for example, holds 10, 31 and 52: the step of 21 makes the three components of
        // an entry differ, so a swapped order or a shifted entry changes the file. The modulo
        // keeps the values within the DAC's six bits.
        for (int entry = 0; entry < PCX_TRAILER_COLOURS; ++entry) {
            for (int component = 0; component < 3; ++component) {
                the_machine.ega_vga.dac[entry][component] = static_cast<uint8_t>((entry + component * 21) % 64);
            }
        }
        // Entry 5 gets the top, the bottom and a middle value, which the first test expects as 63
        // * 4 = 252, 0 and 32 * 4 = 128.
        the_machine.ega_vga.dac[5][0] = 63;
        the_machine.ega_vga.dac[5][1] = 0;
        the_machine.ega_vga.dac[5][2] = 32;
    }
    void TearDown() override {
        // Disarmed here too, so that a test which stops early on a failed assertion leaves no
        // fault armed for the next one.
        fault_reset();
        EXPECT_EQ(heap_blocks_in_use(), blocks);
    }
    // Writes "AB" and then the trailer; returns write_dac_trailer's result.
    int write_after_two_bytes(int* close_result) {
        // The two bytes in front show that the trailer is appended at the stream's position.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        FileStream* stream = file_open(path.c_str(), "wb");
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(file_write("AB", 1, 2, stream), 2u);
        const int result = write_dac_trailer(stream);
        fault_reset();
        *close_result = file_close(stream);
        // Handed back apart from the close result, because buffered output may fail as late as the
        // close.
        return result;
    }
};

TEST_F(DacTrailer, AppendsTheMarkerAndEveryDacComponentTimesFour) {
    int closed = -2;
    ASSERT_EQ(write_after_two_bytes(&closed), 1);
    ASSERT_EQ(closed, 0);
    const Bytes file = read_bytes(path);
    ASSERT_EQ(file.size(), 2u + PCX_TRAILER_SIZE);
    EXPECT_EQ(file[0], 'A');
    EXPECT_EQ(file[2], PCX_TRAILER_MARKER);
    // Two leading bytes and the marker put the palette at byte 3 of the file; entry 5 then starts
    // at palette byte 15.
    const uint8_t* palette = &file[3];
    EXPECT_EQ(palette[5 * 3 + 0], 252);
    EXPECT_EQ(palette[5 * 3 + 1], 0);
    EXPECT_EQ(palette[5 * 3 + 2], 128);
    for (int entry = 0; entry < PCX_TRAILER_COLOURS; ++entry) {
        for (int component = 0; component < 3; ++component) {
            ASSERT_EQ(palette[entry * 3 + component], the_machine.ega_vga.dac[entry][component] * 4)
                << "entry " << entry << " component " << component;
        }
    }
}

TEST_F(DacTrailer, WithoutADacTheTrailerIsBlack) {
    machine_reset(CARD_EGA); // the read does nothing: the zeroed block goes out
    int closed = -2;
    ASSERT_EQ(write_after_two_bytes(&closed), 1);
    const Bytes file = read_bytes(path);
    ASSERT_EQ(file.size(), 2u + PCX_TRAILER_SIZE);
    EXPECT_EQ(Bytes(file.begin() + 3, file.end()), Bytes(PCX_TRAILER_PALETTE_SIZE, 0));
}

// A failure must return 0, keep later steps from running and release what was already allocated.
TEST_F(DacTrailer, EachFailureStopsWhatFollowsAndFreesBothBlocks) {
    // The n-th call of the given kind fails; block_write_tried says whether the palette write
    // should still be reached.
    struct Case {
        const char* name;
        FaultKind kind;
        long long n;
        bool block_write_tried;
    };
    const Case cases[] = {
        {"output block", FAULT_HEAP_ALLOC, 1, false},
        {"DAC block", FAULT_HEAP_ALLOC, 2, false},
        {"marker", FAULT_FILE_PUT_BYTE, 1, false},
        {"palette block", FAULT_FILE_WRITE, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileStream* stream = file_open(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(file_write("AB", 1, 2, stream), 2u);
        // Armed after "AB" is written, so that write is not counted and the first one seen is the
        // trailer's palette block.
        fault_arm(c.kind, c.n);
        if (c.kind != FAULT_FILE_WRITE) {
            fault_arm(FAULT_FILE_WRITE, 1); // shows whether the block write was reached
        }
        EXPECT_EQ(write_dac_trailer(stream), 0);
        EXPECT_TRUE(fault_fired(c.kind));
        // The count is compared with a bool: 0 when the write must not be reached, 1 when it must.
        EXPECT_EQ(fault_fired(FAULT_FILE_WRITE), c.block_write_tried);
        EXPECT_EQ(heap_blocks_in_use(), blocks);
        // The write fault may still be armed here and must not hit the close.
        fault_reset();
        const int closed = file_close(stream);
        if (c.kind == FAULT_HEAP_ALLOC) {
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(read_bytes(path), (Bytes{'A', 'B'})) << "nothing may be written without both blocks";
        }
    }
}

TEST_F(DacTrailer, AFullDiskShowsAtTheClose) {
    EXPECT_EQ(with_disk_full_at(0,
                                [&] {
                                    // With no room on the disk the trailer still reports success,
                                    // so a caller learns of the loss from file_close alone.
                                    FileStream* stream = file_open(dir.file("full.pcx").c_str(), "wb");
                                    ASSERT_NE(stream, nullptr);
                                    EXPECT_EQ(write_dac_trailer(stream), 1); // still buffered
                                    EXPECT_EQ(file_close(stream), FILE_EOF);
                                }),
              0);
}

} // namespace
