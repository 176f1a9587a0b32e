// Address decoding, the fault trap and the far heap of the emulated PC.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dos/fault_hook.h"
#include "emulator_test_support.h"
#include "pc/bios/power_on.h"
#include "pc/video/mode_table.h"
#include "pcximg/screen/pc_access.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// These tests pin down which emulated addresses a program may touch, what a refused access does,
// and how far memory is handed out. A table of accesses is run through far_copy in both
// directions, with the expected trap address given as a linear address. The remaining tests cover
// far pointers, heap blocks, host views and reset. They share the global machine and its trap
// count, so each test begins with machine_reset, and a mode set must come before an access that
// depends on that mode's window.
struct AccessCase {
    CardKind adapter;
    int16_t mode;
    uint16_t segment;
    uint16_t offset;
    uint16_t count;
    bool writing;
    bool allowed;
    // This is the linear address of the first byte refused, not of the start of the copy. For
    // A000:FFC0 with 0x80 bytes, the first 0x40 fit and the fault is at 0xB0000.
    uint32_t fault_address; // when not allowed
};

// Each mode owns one window; the rest of A0000h-BFFFFh, memory past 1 MiB,
// a segment's end and writes into ROM are faults.
const AccessCase ACCESS_CASES[] = {
    {CARD_VGA, 19, 0xA000, 0x0000, 1, true, true, 0},
    {CARD_VGA, 19, 0xA000, 0xFFFF, 1, true, true, 0},
    {CARD_VGA, 19, 0xB800, 0x0000, 1, false, false, 0xB8000},
    {CARD_VGA, 19, 0xA000, 0xFFC0, 0x80, true, false, 0xB0000}, // past the segment's end
    {CARD_VGA, 19, 0xAFFF, 0x0000, 32, true, false, 0xB0000},   // past the window's end
    {CARD_VGA, 18, 0x9FFF, 0x0000, 32, true, true, 0},          // RAM, then the window
    {CARD_VGA, MODE_COLOUR_TEXT, 0xA000, 0x0000, 1, true, false, 0xA0000},
    {CARD_VGA, MODE_COLOUR_TEXT, 0xB800, 0x7FFF, 1, true, true, 0},
    {CARD_VGA, MODE_COLOUR_TEXT, 0x9FFF, 0x0000, 32, false, false, 0xA0000},
    {CARD_VGA, 4, 0xB000, 0x0000, 1, false, false, 0xB0000},
    {CARD_VGA, 4, 0xB800, 0x7FFF, 1, true, true, 0},
    {CARD_EGA, 16, 0xA000, 0xFFFF, 1, true, true, 0},
    {CARD_EGA, 16, 0xB800, 0x0000, 1, true, false, 0xB8000},
    {CARD_CGA, 6, 0xA000, 0x0000, 1, true, false, 0xA0000},
    {CARD_CGA, 6, 0xBC00, 0x3FFF, 1, true, true, 0},
    {CARD_HERCULES, MODE_HERCULES_GRAPHICS, 0xB000, 0x0000, 1, true, true, 0},
    {CARD_HERCULES, MODE_HERCULES_GRAPHICS, 0xB800, 0x7FFF, 1, true, true, 0},
    {CARD_HERCULES, MODE_HERCULES_GRAPHICS, 0xA000, 0xFFFF, 1, true, false, 0xAFFFF},
    {CARD_HERCULES, MODE_MONO_TEXT, 0xB000, 0x7FFF, 1, true, true, 0},
    {CARD_HERCULES, MODE_MONO_TEXT, 0xB800, 0x0000, 1, true, false, 0xB8000},
    {CARD_VGA, 18, 0xC000, 0x0000, 16, false, true, 0},      // ROM can be read ...
    {CARD_VGA, 18, 0xC000, 0x0000, 1, true, false, 0xC0000}, // ... not written
    {CARD_CGA, 4, 0xF000, 0xFFFF, 1, true, false, 0xFFFFF},
    {CARD_VGA, 18, 0xFFFF, 0x0000, 16, false, true, 0},        // the last paragraph
    {CARD_VGA, 18, 0xFFFF, 0x0010, 1, false, false, 0x100000}, // past 1 MiB
    {CARD_VGA, 18, 0x0040, 0x0000, 256, true, true, 0},        // BIOS data area
};

// The table's address is the destination when writing and the source when reading; the other side
// is a host buffer of exactly the same length, so a fault can come from the emulated side alone.
void access(const AccessCase& c) {
    std::vector<uint8_t> buffer(c.count, 0x5A);
    if (c.writing) {
        far_copy(far_pointer(c.segment, c.offset), host_pointer(buffer.data()), c.count);
    } else {
        far_copy(host_pointer(buffer.data()), far_pointer(c.segment, c.offset), c.count);
    }
}

TEST(FaultTrap, AccessesOutsideTheModesWindowAreFaults) {
    for (const AccessCase& c : ACCESS_CASES) {
        SCOPED_TRACE(testing::Message() << adapter_label(c.adapter) << " mode " << c.mode << " " << std::hex
                                        << c.segment << ":" << c.offset << " count " << c.count
                                        << (c.writing ? " write" : " read"));
        // The reset also puts the trap count back to zero, which the allowed cases compare
        // against.
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        if (c.allowed) {
            access(c);
            EXPECT_EQ(trap_count(), 0);
        } else {
            expect_trap([&c] { access(c); }, c.fault_address);
        }
    }
}

TEST(FaultTrap, CountZeroTouchesNothing) {
    machine_reset(CARD_VGA);
    uint8_t byte = 0x11;
    // FFFF:FFFF is linear 0x10FFEF, past 1 MiB, and B000:0000 is outside the text mode's window.
    // Both would be faults with a count of one, so the count must be looked at before the address.
    far_copy(far_pointer(0xFFFF, 0xFFFF), host_pointer(&byte), 0);
    far_copy(host_pointer(&byte), far_pointer(0xB000, 0), 0);
    EXPECT_EQ(trap_count(), 0);
    EXPECT_EQ(byte, 0x11);
}

TEST(FaultTrap, SingleByteAccessesAreCheckedToo) {
    machine_reset(CARD_VGA);
    // After the reset the VGA is in colour text mode, whose window is at B800h, so A000h is
    // closed.
    expect_trap([] { memory_write_byte(far_pointer(0xA000, 0), 1); }, 0xA0000);
    expect_trap(
        [] {
            // Reading ROM is permitted; the write to the same byte is what must trap.
            memory_read_byte(far_pointer(0xC000, 0x0100));
            memory_write_byte(far_pointer(0xC000, 0x0100), 0);
        },
        0xC0100);
}

#ifndef PCXIMG_TRAP_ABORTS
// A faulty copy is refused whole: not even its bytes inside the window land.
TEST(FaultTrap, RefusedCopyWritesNothing) {
    // The test goes on after two trapping accesses made directly, which is why it is left out when
    // PCXIMG_TRAP_ABORTS is defined.
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(19), 1);
    uint8_t line[64];
    std::memset(line, 0x77, sizeof line);
    // Of the 64 bytes, 32 fit before the end of the segment and 32 do not. A copy that stopped at
    // the fault would leave 0x77 in the first half.
    far_copy(far_pointer(0xA000, 0xFFE0), host_pointer(line), sizeof line);
    EXPECT_EQ(trap_count(), 1);
    for (uint32_t offset = 0xFFE0; offset <= 0xFFFF; ++offset) {
        // Looking into the planes directly avoids another checked access that could change the
        // trap count. The low two bits of the offset pick the plane, so 0xFFE5 is looked up in
        // plane 1.
        EXPECT_EQ(the_machine.ega_vga.planes[offset & 3][offset], 0) << offset;
    }
    EXPECT_EQ(memory_read_byte(far_pointer(0xB000, 0)), 0xFF); // outside: the empty bus
    EXPECT_EQ(trap_count(), 2);
}
#endif

TEST(Memory, CopiesBetweenProgramBuffersAndEmulatedRam) {
    machine_reset(CARD_VGA);
    const char text[] = "segment:offset";
    // The size includes the closing zero byte, which the string comparisons below rely on. The
    // address is 0x12340 + 5 = 0x12345, the same as 0x10000 + 0x2345.
    far_copy(far_pointer(0x1234, 0x0005), host_pointer(const_cast<char*>(text)), sizeof text);
    // The same linear address by another segment:offset pair.
    char back[sizeof text] = {};
    far_copy(host_pointer(back), far_pointer(0x1000, 0x2345), sizeof back);
    EXPECT_STREQ(back, text);
    char copy[sizeof text] = {};
    // With host pointers on both sides, far_copy must act as a plain memory copy.
    far_copy(host_pointer(copy), host_pointer(back), sizeof copy);
    EXPECT_STREQ(copy, text);
    EXPECT_EQ(trap_count(), 0);
}

TEST(Memory, FarPointersAreStoredOffsetFirst) {
    machine_reset(CARD_VGA);
    write_far_pointer(far_pointer(0x2000, 0x0010), far_pointer(0xC123, 0x4567));
    // 2000:0010 is linear 0x20010. Both words are little-endian, so offset 0x4567 comes first as
    // 67 45 and segment 0xC123 follows as 23 C1.
    const uint8_t* bytes = &the_machine.memory[0x20010];
    EXPECT_EQ(bytes[0], 0x67);
    EXPECT_EQ(bytes[1], 0x45);
    EXPECT_EQ(bytes[2], 0x23);
    EXPECT_EQ(bytes[3], 0xC1);
    const FarPtr back = read_far_pointer(far_pointer(0x2000, 0x0010));
    EXPECT_EQ(back.segment, 0xC123);
    EXPECT_EQ(back.offset, 0x4567);
    EXPECT_EQ(back.host, nullptr);
    // The four bytes would run from offset 0xFFFE over the segment's end. The fault is at 0x20000
    // + 0x10000 = 0x30000 although that address is ordinary RAM: the segment limit is what refuses
    // it.
    expect_trap([] { read_far_pointer(far_pointer(0x2000, 0xFFFE)); }, 0x30000);
}

TEST(FarHeap, BlocksAreParagraphsOfConventionalMemory) {
    machine_reset(CARD_VGA);
    const FarPtr a = far_alloc(256);
    const FarPtr b = far_alloc(1);
    // A request for zero bytes still gives a real block with its own address, which counts as in
    // use and has to be freed.
    const FarPtr c = far_alloc(0);
    for (const FarPtr& block : {a, b, c}) {
        EXPECT_FALSE(far_is_null(block));
        EXPECT_EQ(block.offset, 0);
        EXPECT_EQ(block.host, nullptr);
        EXPECT_LT(far_linear(block), 0xA0000u);
    }
    // Only lower bounds are checked, since control blocks lie between the allocations. The
    // one-byte block b still takes a whole paragraph of 16 bytes.
    EXPECT_GE(far_linear(b), far_linear(a) + 256);
    EXPECT_GE(far_linear(c), far_linear(b) + 16);
    EXPECT_EQ(far_blocks_in_use(), 3);
    // A block is memory the BIOS reaches by its far address.
    uint8_t* view = static_cast<uint8_t*>(far_host_view(a, 256));
    ASSERT_NE(view, nullptr);
    // A write through the host view must show up at the far address: the view is the emulated
    // memory itself and not a copy of it.
    view[255] = 0xA5;
    EXPECT_EQ(memory_read_byte(far_pointer(a.segment, 255)), 0xA5);
    far_free(a);
    far_free(b);
    far_free(c);
    EXPECT_EQ(far_blocks_in_use(), 0);
    EXPECT_EQ(trap_count(), 0);
}

TEST(FarHeap, FreedNeighboursJoinAndTheWholeHeapCanBeTaken) {
    machine_reset(CARD_VGA);
    const FarPtr a = far_alloc(1024);
    const FarPtr b = far_alloc(1024);
    // Block c stays allocated behind b, so the hole left by a and b cannot merge with the free
    // memory above.
    const FarPtr c = far_alloc(16);
    far_free(b);
    far_free(a);
    // a, b and b's control block are one hole now.
    const FarPtr joined = far_alloc(2048 + 16);
    EXPECT_EQ(joined.segment, a.segment);
    far_free(joined);
    far_free(c);
    // Everything from 1000:0000 up to the video memory, less one control block.
    const uint32_t whole = 0xA0000 - 0x10000 - 16;
    EXPECT_TRUE(far_is_null(far_alloc(whole + 1)));
    const FarPtr all = far_alloc(whole);
    EXPECT_FALSE(far_is_null(all));
    EXPECT_TRUE(far_is_null(far_alloc(1)));
    far_free(all);
    // Rounding this size up to a paragraph in 32 bits would wrap to zero, so a heap that did not
    // guard against it could grant the request.
    EXPECT_TRUE(far_is_null(far_alloc(0xFFFFFFFFu)));
}

TEST(FarHeap, FreeIgnoresWhatIsNotABlock) {
    machine_reset(CARD_VGA);
    const FarPtr a = far_alloc(64);
    uint8_t host_byte = 0;
    far_free(far_pointer(0, 0));
    far_free(host_pointer(&host_byte));
    // The block is 64 bytes, or four paragraphs, so offset 16 and segment + 1 name the same linear
    // address inside it. Neither form may release it.
    far_free(far_pointer(a.segment, 16));                           // inside, not its start
    far_free(far_pointer(static_cast<uint16_t>(a.segment + 1), 0)); // inside, paragraph-aligned
    far_free(far_pointer(0xB800, 0));
    EXPECT_EQ(far_blocks_in_use(), 1);
    far_free(a);
    far_free(a); // twice
    EXPECT_EQ(far_blocks_in_use(), 0);
}

TEST(FarHeap, TheFailureHookFailsTheArmedCall) {
    machine_reset(CARD_VGA);
    fault_reset();
    // The number counts calls from the arming on: the first allocation works, the second fails and
    // the third works again.
    fault_arm(FAULT_FAR_ALLOC, 2);
    const FarPtr first = far_alloc(16);
    const FarPtr second = far_alloc(16);
    const FarPtr third = far_alloc(16);
    EXPECT_FALSE(far_is_null(first));
    EXPECT_TRUE(far_is_null(second));
    EXPECT_FALSE(far_is_null(third));
    EXPECT_TRUE(fault_fired(FAULT_FAR_ALLOC));
    // The failed call must leave no block behind, so two of the three calls count.
    EXPECT_EQ(far_blocks_in_use(), 2);
    // The hook's state is cleared again so that it cannot affect a test that runs later.
    fault_reset();
}

TEST(FarHeap, HostViewsCoverRamOnly) {
    machine_reset(CARD_VGA);
    EXPECT_NE(far_host_view(far_pointer(0x1000, 0), 16), nullptr);
    // 9FFF:0000 is the last paragraph of RAM: 16 bytes end exactly at 0x9FFFF, while a 17th would
    // be at 0xA0000 in the video area.
    EXPECT_NE(far_host_view(far_pointer(0x9FFF, 0), 16), nullptr);
    EXPECT_EQ(far_host_view(far_pointer(0x9FFF, 0), 17), nullptr);
    EXPECT_EQ(far_host_view(far_pointer(0xA000, 0), 1), nullptr);
    EXPECT_EQ(far_host_view(far_pointer(0xC000, 0), 1), nullptr);
}

TEST(Machine, ResetGoesBackToPowerOn) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(19), 1);
    far_alloc(100);
    expect_trap([] { memory_write_byte(far_pointer(0xB800, 0), 1); }, 0xB8000);
    // The mode, a heap block and a trap have been left behind on purpose. Resetting to another
    // adapter must replace the card as well as clear all three.
    machine_reset(CARD_EGA);
    EXPECT_EQ(the_machine.adapter, CARD_EGA);
    EXPECT_EQ(the_machine.mode, MODE_COLOUR_TEXT);
    EXPECT_EQ(trap_count(), 0);
    EXPECT_EQ(far_blocks_in_use(), 0);
}

} // namespace
