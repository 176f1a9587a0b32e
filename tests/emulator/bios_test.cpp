// Interrupt 10h of the emulated PC on each adapter: the palette and DAC
// functions, the functionality test, AH=0Bh with the IBM side effects, and
// the dynamic save area.
#include <gtest/gtest.h>

#include <cstring>

#include "emulator_test_support.h"
#include "pc/bios/bios_data_area.h"
#include "pc/bios/power_on.h"
#include "pc/video/mode_table.h"
#include "pcximg/screen/pc_access.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

// Issues emulated Interrupt 10h calls through register blocks and checks what they leave in the
// global machine, in emulated memory and in the caller's buffers. Because the machine is shared, a
// case starts with a reset for its adapter and usually a mode set, so nothing carries over from
// the case before. Palette snapshots are taken after the mode set, which loads registers itself,
// and before the call under test. The save area tests also install a RAM table after the reset,
// since the reset puts the BIOS pointer back to its power-on value.
constexpr uint8_t FILL = 0xEE; // a buffer byte nobody wrote

// Holds a copy rather than a reference, so a state taken before a call can still be compared once
// the call has changed the machine.
struct SavedState {
    uint8_t palette[16];
    uint8_t overscan;
};

SavedState palette_state() {
    SavedState state{};
    std::memcpy(state.palette, the_machine.ega_vga.palette, 16);
    state.overscan = the_machine.ega_vga.overscan;
    return state;
}

bool same(const SavedState& a, const SavedState& b) {
    return std::memcmp(a.palette, b.palette, 16) == 0 && a.overscan == b.overscan;
}

// The table is 16 palette registers followed by the overscan byte. ES carries the whole host
// pointer and DX stays 0. The cast only satisfies host_pointer: PROGRAMMED is a const object, so
// nothing may write through this pointer.
void set_all_palette(const uint8_t table[17]) {
    Int10Registers registers = int10(0x10, 0x02);
    registers.es = host_pointer(const_cast<uint8_t*>(table));
    int10_call(&registers);
}

void set_colour(uint8_t bh, uint8_t bl) {
    Int10Registers registers = int10(0x0B, 0);
    registers.bh = bh;
    registers.bl = bl;
    int10_call(&registers);
}

// Entry 15 is the only value wider than six bits. It tells the masked palette register (FFh & 3Fh
// = 3Fh) from the save area, which keeps the byte as passed.
const uint8_t PROGRAMMED[17] = {0x3F, 0x01, 0x12, 0x23, 0x34, 0x05, 0x16, 0x27, 0x38,
                                0x09, 0x1A, 0x2B, 0x3C, 0x0D, 0x1E, 0xFF, 0x05};

TEST(Int10, SetAllPaletteRegistersOnEgaAndVga) {
    for (CardKind adapter : {CARD_VGA, CARD_EGA}) {
        for (int16_t mode : {int16_t(13), int16_t(16), int16_t(4)}) {
            SCOPED_TRACE(testing::Message() << adapter_label(adapter) << " mode " << mode);
            machine_reset(adapter);
            ASSERT_EQ(set_display_mode(mode), 1);
            set_all_palette(PROGRAMMED);
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(the_machine.ega_vga.palette[i], PROGRAMMED[i] & 0x3F) << "register " << i;
            }
            EXPECT_EQ(the_machine.ega_vga.overscan, 0x05);
        }
    }
}

// The IBM VGA BIOS refuses AX=1000h and AX=1002h in mode 19; adapters
// without palette registers ignore AX=10xxh altogether.
TEST(Int10, PaletteCallsThatDoNothing) {
    const struct {
        CardKind adapter;
        int16_t mode;
    } cases[] = {{CARD_VGA, 19}, {CARD_CGA, 4}, {CARD_HERCULES, HERCULES_MODE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_label(c.adapter) << " mode " << c.mode);
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        // Taken after the mode set, so the palette that the mode loads belongs to the baseline and
        // only the two calls below could make a difference.
        const SavedState before = palette_state();
        set_all_palette(PROGRAMMED);
        Int10Registers one = int10(0x10, 0x00);
        one.bl = 1;
        one.bh = 0x3F;
        int10_call(&one);
        EXPECT_TRUE(same(palette_state(), before));
        // An ignored call must not touch memory outside the emulated ranges either.
        EXPECT_EQ(trap_count(), 0);
    }
}

TEST(Int10, ReadAllPaletteRegistersOnVgaOnly) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(16), 1);
    set_all_palette(PROGRAMMED);
    uint8_t back[17];
    // Filling first shows that all 17 bytes were really written; stack garbage could match by
    // chance.
    std::memset(back, FILL, sizeof back);
    Int10Registers registers = int10(0x10, 0x09);
    registers.es = host_pointer(back);
    int10_call(&registers);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(back[i], PROGRAMMED[i] & 0x3F) << i;
    }
    EXPECT_EQ(back[16], 0x05);

    // The EGA's registers are write-only: the buffer stays as it was.
    machine_reset(CARD_EGA);
    ASSERT_EQ(set_display_mode(16), 1);
    // The register block still points at this buffer, so the VGA's answer has to be wiped before
    // the same call is issued on the EGA.
    std::memset(back, FILL, sizeof back);
    int10_call(&registers);
    for (uint8_t byte : back) {
        EXPECT_EQ(byte, FILL);
    }
}

TEST(Int10, DacBlocksOnVgaOnly) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    // Two entries of red, green and blue. Entry FFh gets 01 02 03; entry 00h gets 3Fh, FFh & 3Fh =
    // 3Fh and 40h & 3Fh = 00h, so both kept and dropped bits are covered.
    uint8_t block[6] = {0x01, 0x02, 0x03, 0x3F, 0xFF, 0x40};
    Int10Registers write = int10(0x10, 0x12);
    write.bh = 0x00;
    write.bl = 0xFF; // from entry FFh, wrapping to 00h
    write.cx = 2;
    write.es = host_pointer(block);
    int10_call(&write);
    EXPECT_EQ(the_machine.ega_vga.dac[0xFF][2], 0x03);
    EXPECT_EQ(the_machine.ega_vga.dac[0x00][0], 0x3F);
    EXPECT_EQ(the_machine.ega_vga.dac[0x00][1], 0x3F); // 6 bits kept
    EXPECT_EQ(the_machine.ega_vga.dac[0x00][2], 0x00);

    Int10Registers one = int10(0x10, 0x10);
    one.bl = 0x20;
    one.dx = 0x1100; // DH red
    one.cx = 0x2233; // CH green, CL blue
    int10_call(&one);
    EXPECT_EQ(the_machine.ega_vga.dac[0x20][0], 0x11);
    EXPECT_EQ(the_machine.ega_vga.dac[0x20][1], 0x22);
    EXPECT_EQ(the_machine.ega_vga.dac[0x20][2], 0x33);

    // 256 entries of three bytes; entry n starts at n * 3, so green of entry 20h is byte 97.
    uint8_t all[768];
    Int10Registers read = int10(0x10, 0x17);
    read.cx = 256;
    read.es = host_pointer(all);
    int10_call(&read);
    // Entry 14h was not among the entries written above (FFh, 00h and 20h), so it still holds what
    // the mode set loaded.
    EXPECT_EQ(all[0x14 * 3 + 0], 0x2A); // brown of the EGA table
    EXPECT_EQ(all[0x14 * 3 + 1], 0x15);
    EXPECT_EQ(all[0x14 * 3 + 2], 0x00);
    EXPECT_EQ(all[0x20 * 3 + 1], 0x22);
    EXPECT_EQ(all[0xFF * 3 + 2], 0x03);

    // Into emulated memory at ES:DX.
    Int10Registers far_read = int10(0x10, 0x17);
    far_read.bl = 0x20;
    far_read.cx = 1;
    // The offset in ES and the value in DX add up: 2000h * 16 + 0100h + 0010h = 20110h. The three
    // bytes of entry 20h therefore lie at 20110h to 20112h.
    far_read.es = far_pointer(0x2000, 0x0100);
    far_read.dx = 0x0010;
    int10_call(&far_read);
    EXPECT_EQ(the_machine.memory[0x20110], 0x11);
    EXPECT_EQ(the_machine.memory[0x20112], 0x33);
    EXPECT_EQ(trap_count(), 0);

    for (CardKind adapter : {CARD_EGA, CARD_CGA}) {
        machine_reset(adapter);
        std::memset(all, FILL, sizeof all);
        // Reuses the VGA request, which still points at the refilled buffer. The first and last
        // bytes stand for the whole block.
        int10_call(&read);
        EXPECT_EQ(all[0], FILL) << adapter_label(adapter);
        EXPECT_EQ(all[767], FILL) << adapter_label(adapter);
    }
}

TEST(Int10, FunctionalityStateOnVgaOnly) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    uint8_t state[64];
    std::memset(state, FILL, sizeof state);
    Int10Registers registers = int10(0x1B, 0x00);
    registers.es = host_pointer(state);
    int10_call(&registers);
    // AL returns the function number when the call is supported, which is how a program detects
    // it.
    EXPECT_EQ(registers.al, 0x1B);
    EXPECT_EQ(state[0x04], 18);
    EXPECT_EQ(state[0x05], 80);
    EXPECT_EQ(state[0x22], 30); // rows, not rows - 1
    EXPECT_EQ(state[0x27], 16);
    EXPECT_EQ(state[0x29], 1);
    EXPECT_EQ(state[0x31], 0x03);
    EXPECT_EQ(state[0x32] & 0x02, 0); // no dynamic save area
    // The first dword points at the static functionality table in ROM.
    const FarPtr table =
        far_pointer(static_cast<uint16_t>(state[2] | state[3] << 8), static_cast<uint16_t>(state[0] | state[1] << 8));
    const uint8_t ibm_vga[16] = {0xFF, 0xE0, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x07,
                                 0x02, 0x08, 0xFF, 0x0E, 0x00, 0x00, 0x3F, 0x00};
    uint8_t functionality[16];
    // Bytes 0-1 of the answer are the offset and bytes 2-3 the segment, low byte first. The copy
    // follows that pointer through emulated memory, as a program would.
    far_copy(host_pointer(functionality), table, sizeof functionality);
    EXPECT_EQ(std::memcmp(functionality, ibm_vga, 16), 0);

    Int10Registers not_zero = int10(0x1B, 0x00);
    not_zero.bl = 1;
    not_zero.es = host_pointer(state);
    int10_call(&not_zero);
    EXPECT_EQ(not_zero.al, 0x00);

    for (CardKind adapter : {CARD_EGA, CARD_CGA, CARD_HERCULES}) {
        machine_reset(adapter);
        std::memset(state, FILL, sizeof state);
        // AL goes in as 42h so that a call which leaves it alone can be told from one that answers
        // 00h or 1Bh.
        Int10Registers other = int10(0x1B, 0x42);
        other.es = host_pointer(state);
        int10_call(&other);
        EXPECT_EQ(other.al, 0x42) << adapter_label(adapter);
        EXPECT_EQ(state[0], FILL) << adapter_label(adapter);
    }
}

// AH=0Bh with the effects of the IBM EGA/VGA BIOS (0040:0066h, palette
// registers 0-3, overscan) and of the PC BIOS (0040:0066h and 3D9h only).
struct ColourCase {
    const char* name;
    CardKind adapter;
    int16_t mode;
    uint8_t bh;
    uint8_t bl;
    uint8_t colour_select; // 0040:0066h after
    // Signed and wider than a register, so that -1 cannot be mistaken for a palette value.
    int registers[4];      // palette registers 0-3 after (-1: as before)
    int overscan;          // after (-1: as before)
};

// The cases start from 30h at 0040:0066h. BH=0 replaces the low five bits: BL=1Ch gives 20h + 1Ch
// = 3Ch. Colour 0Ch becomes palette value 14h, its intensity bit moving from 08h to 10h. BL bit 4
// brightens registers 1-3 and bit 5 of the stored byte adds 1 to them: 02h + 10h + 01h = 13h. BH=1
// changes only bit 5, from BL bit 0, so BL=00h turns 30h into 10h.
const ColourCase COLOUR_CASES[] = {
    {"mode 4 blue background", CARD_VGA, 4, 0, 0x01, 0x21, {0x01, 0x03, 0x05, 0x07}, 0x01},
    {"mode 4 light red, bright set", CARD_VGA, 4, 0, 0x1C, 0x3C, {0x14, 0x13, 0x15, 0x17}, 0x14},
    {"mode 4 colour set 0", CARD_EGA, 4, 1, 0x00, 0x10, {0x00, 0x12, 0x14, 0x16}, 0x00},
    {"mode 5 colour set 1", CARD_VGA, 5, 1, 0x03, 0x30, {0x00, 0x13, 0x15, 0x17}, 0x00},
    {"mode 6 background, not foreground", CARD_VGA, 6, 0, 0x02, 0x22, {0x02, 0x03, 0x05, 0x07}, 0x02},
    {"mode 16 overwrites registers 0-3", CARD_EGA, 16, 0, 0x09, 0x29, {0x11, 0x03, 0x05, 0x07}, 0x11},
    {"mode 18 dim set from text mode's 30h", CARD_VGA, 18, 1, 0x00, 0x10, {0x00, 0x12, 0x14, 0x16}, 0x00},
    {"mode 15 has its CRTC at 3B4h", CARD_VGA, 15, 0, 0x09, 0x30, {-1, -1, -1, -1}, -1},
    {"VGA text: border only", CARD_VGA, MODE_COLOUR_TEXT, 0, 0x0E, 0x2E, {-1, -1, -1, -1}, 0x16},
    {"EGA 350-line text: no border", CARD_EGA, MODE_COLOUR_TEXT, 0, 0x0E, 0x2E, {-1, -1, -1, -1}, -1},
    {"text ignores BH=01h", CARD_VGA, MODE_COLOUR_TEXT, 1, 0x00, 0x30, {-1, -1, -1, -1}, -1},
};

TEST(Int10, SetColourPaletteOnEgaAndVga) {
    for (const ColourCase& c : COLOUR_CASES) {
        SCOPED_TRACE(c.name);
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        const SavedState before = palette_state();
        set_colour(c.bh, c.bl);
        EXPECT_EQ(bda_value(0x66), c.colour_select);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(the_machine.ega_vga.palette[i], c.registers[i] < 0 ? before.palette[i] : c.registers[i]) << i;
        }
        // Registers 4-15 are outside the reach of AH=0Bh even in 16-colour modes, where only 0-3
        // are overwritten.
        for (int i = 4; i < 16; ++i) {
            EXPECT_EQ(the_machine.ega_vga.palette[i], before.palette[i]) << i;
        }
        EXPECT_EQ(the_machine.ega_vga.overscan, c.overscan < 0 ? before.overscan : c.overscan);
    }
}

// BH=0 keeps the upper three bits of the stored byte and takes five from BL: E2h & 1Fh = 02h, and
// 20h + 02h = 22h. BH=1 moves only bit 5, so 30h becomes 10h for set 0.
TEST(Int10, SetColourPaletteOnTheCga) {
    const struct {
        const char* name;
        int16_t mode;
        uint8_t bh;
        uint8_t bl;
        uint8_t colour_select;
    } cases[] = {
        {"mode 4 background", 4, 0, 0x01, 0x21},   {"mode 4 intensity bit", 4, 0, 0x1F, 0x3F},
        {"mode 4 colour set 0", 4, 1, 0x00, 0x10}, {"mode 5 colour set 1", 5, 1, 0x01, 0x30},
        {"mode 6 foreground", 6, 0, 0x0E, 0x2E},   {"top bits of BL ignored", 4, 0, 0xE2, 0x22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine_reset(CARD_CGA);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        set_colour(c.bh, c.bl);
        EXPECT_EQ(bda_value(0x66), c.colour_select);
        // The BIOS byte and the card's register must agree, since the next call builds its value
        // from the stored byte.
        EXPECT_EQ(the_machine.cga.colour_select, c.colour_select);
    }
}

TEST(Int10, GetModeReportsTheBiosDataArea) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    // A marker for the second mode set to preserve. It has to be written after mode 18 is set, and
    // it reaches plane 0 at offset 10h.
    memory_write_byte(far_pointer(0xA000, 0x0010), 0x81);
    Int10Registers get = int10(0x0F, 0);
    int10_call(&get);
    EXPECT_EQ(get.al, 18);
    EXPECT_EQ(get.ah, 80);
    EXPECT_EQ(get.bh, 0);
    // AL bit 7: the mode set keeps video memory, and AH=0Fh says so.
    Int10Registers keep = int10(0x00, 0x80 | 16);
    int10_call(&keep);
    // Bit 7 is a request flag and not part of the mode number: the machine holds 16, while AH=0Fh
    // below returns 90h.
    EXPECT_EQ(the_machine.mode, 16);
    EXPECT_EQ(the_machine.ega_vga.planes[0][0x0010], 0x81);
    Int10Registers again = int10(0x0F, 0);
    int10_call(&again);
    EXPECT_EQ(again.al, 0x80 | 16);

    machine_reset(CARD_CGA);
    Int10Registers cga_set = int10(0x00, 6);
    int10_call(&cga_set);
    Int10Registers cga_get = int10(0x0F, 0);
    int10_call(&cga_get);
    EXPECT_EQ(cga_get.al, 6);
    EXPECT_EQ(cga_get.ah, 80);
}

// A copy of the save pointer table in RAM naming a 256-byte area, as a
// program installs it; every area byte starts as FILL.
struct InstalledArea {
    FarPtr table;
    FarPtr area;
    // Reads emulated memory directly, without a range check, so the offset must stay below
    // SAVE_AREA_SIZE.
    uint8_t byte(int offset) const { return the_machine.memory[far_linear(area) + offset]; }
};

// Call this after machine_reset and before the calls whose effects are to be stored. The power-on
// table must already be in place, because the copy is made from it.
InstalledArea install_area() {
    InstalledArea installed{far_alloc(SAVE_POINTER_TABLE_SIZE), far_alloc(SAVE_AREA_SIZE)};
    const FarPtr rom_table = read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
    far_copy(installed.table, rom_table, SAVE_POINTER_TABLE_SIZE);
    // The second dword of the table names the area. Only the table's segment is used here, so this
    // relies on far_alloc returning offset 0.
    write_far_pointer(far_pointer(installed.table.segment, 4), installed.area);
    std::memset(&the_machine.memory[far_linear(installed.area)], FILL, SAVE_AREA_SIZE);
    // Done last: from here on the BIOS finds the area, which must already be filled for untouched
    // bytes to be recognisable.
    write_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER), installed.table);
    return installed;
}

TEST(SaveArea, PowerOnTableIsInRomAndNamesNoArea) {
    for (CardKind adapter : {CARD_VGA, CARD_EGA}) {
        machine_reset(adapter);
        const FarPtr table = read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
        EXPECT_GE(far_linear(table), 0xC0000u) << adapter_label(adapter);
        // The null dword at offset 4 means no save area; the first dword is in use even at
        // power-on.
        EXPECT_TRUE(far_is_null(read_far_pointer(far_pointer(table.segment, static_cast<uint16_t>(table.offset + 4)))));
        EXPECT_FALSE(far_is_null(read_far_pointer(table)));
    }
    // The PC BIOS of the CGA and Hercules cards has no such table.
    for (CardKind adapter : {CARD_CGA, CARD_HERCULES}) {
        machine_reset(adapter);
        EXPECT_TRUE(far_is_null(read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER))));
    }
}

TEST(SaveArea, TheBiosStoresWhatItSetsWhenATableNamesAnArea) {
    for (CardKind adapter : {CARD_EGA, CARD_VGA}) {
        SCOPED_TRACE(adapter_label(adapter));
        machine_reset(adapter);
        // Installed ahead of the mode set so that the mode's own palette is stored too.
        const InstalledArea installed = install_area();

        ASSERT_EQ(set_display_mode(16), 1); // the mode's registers and overscan
        const uint8_t mode16[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(installed.byte(i), mode16[i]) << i;
        }
        EXPECT_EQ(installed.byte(0x10), 0x00);
        EXPECT_EQ(installed.byte(0x11), FILL);

        set_all_palette(PROGRAMMED); // the 17 bytes as passed
        for (int i = 0; i < 17; ++i) {
            // Unmasked, unlike the palette registers: byte 0Fh is FFh here while register 15 holds
            // 3Fh.
            EXPECT_EQ(installed.byte(i), PROGRAMMED[i]) << i;
        }

        Int10Registers one = int10(0x10, 0x00);
        one.bl = 0x03;
        one.bh = 0x2A;
        int10_call(&one);
        EXPECT_EQ(installed.byte(0x03), 0x2A);

        Int10Registers border = int10(0x10, 0x01);
        border.bh = 0x07;
        int10_call(&border);
        EXPECT_EQ(installed.byte(0x11), 0x07); // byte 11h, not the overscan byte
        EXPECT_EQ(installed.byte(0x10), PROGRAMMED[16]);

        // Background 9 is stored as 01h + 10h = 11h, in byte 00h and in overscan byte 10h. BL bit
        // 4 is clear, so registers 1-3 take the dim values, and byte 03h goes from 2Ah to 07h.
        set_colour(0, 0x09);
        EXPECT_EQ(installed.byte(0x00), 0x11);
        EXPECT_EQ(installed.byte(0x01), 0x03);
        EXPECT_EQ(installed.byte(0x02), 0x05);
        EXPECT_EQ(installed.byte(0x03), 0x07);
        EXPECT_EQ(installed.byte(0x10), 0x11);
        EXPECT_EQ(installed.byte(0x04), PROGRAMMED[4]);

        // Selecting set 0 drops the 1 from registers 1-3, so 03h becomes 02h; the background
        // stored by the previous call stays.
        set_colour(1, 0x00);
        EXPECT_EQ(installed.byte(0x01), 0x02);
        EXPECT_EQ(installed.byte(0x00), 0x11);

        // A DAC call saves nothing.
        uint8_t rgb[3] = {1, 2, 3};
        Int10Registers dac = int10(0x10, 0x12);
        dac.cx = 1;
        dac.es = host_pointer(rgb);
        int10_call(&dac);
        // Byte 12h is the first one past those the palette calls use, so it would show a stray
        // write.
        EXPECT_EQ(installed.byte(0x12), FILL);
        EXPECT_EQ(trap_count(), 0);
    }
}

TEST(SaveArea, NothingIsStoredWithoutOne) {
    machine_reset(CARD_EGA);
    // Both snapshots precede the mode set, which is itself a call that could store something.
    uint8_t rom_before[0x700];
    std::memcpy(rom_before, &the_machine.memory[0xC0000], sizeof rom_before);
    // A null area pointer followed by mistake would lead to 0000:0000. These 400h bytes are the
    // 256 interrupt vectors of four bytes each.
    uint8_t ram_before[0x400];
    std::memcpy(ram_before, the_machine.memory, sizeof ram_before);
    ASSERT_EQ(set_display_mode(16), 1);
    set_all_palette(PROGRAMMED);
    set_colour(0, 0x09);
    EXPECT_EQ(std::memcmp(rom_before, &the_machine.memory[0xC0000], sizeof rom_before), 0);
    EXPECT_EQ(std::memcmp(ram_before, the_machine.memory, sizeof ram_before), 0); // interrupt vectors
    EXPECT_EQ(trap_count(), 0);
}

TEST(SaveArea, FunctionalityStateReportsAnInstalledArea) {
    machine_reset(CARD_VGA);
    // The returned addresses are not needed: the call finds the area through the pointer in the
    // BIOS data area.
    install_area();
    uint8_t state[64];
    Int10Registers registers = int10(0x1B, 0x00);
    registers.es = host_pointer(state);
    int10_call(&registers);
    // The same bit is 0 in the VGA test without an installed table.
    EXPECT_EQ(state[0x32] & 0x02, 0x02);
}

} // namespace
