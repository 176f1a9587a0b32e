// The BIOS mode set on each adapter: which modes exist, what the BIOS data
// area says, the default palette registers and DAC, and cleared memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "emulator_test_support.h"
#include "pc/bios/bios_data_area.h"
#include "pc/bios/power_on.h"
#include "pc/video/mode_table.h"
#include "pcximg/screen/pc_access.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

// These tests compare the state left by a mode set with tables of expected values. They reset the
// global machine to an adapter, call set_display_mode, and then read the BIOS data area, the
// card's registers, the DAC or video memory. Some tests set a second mode without a reset between,
// because they are about what a mode set keeps or clears. Changing the order of those calls, or
// adding a reset there, would remove what they check.
const int16_t PROBED_MODES[] = {4, 5, 6, 13, 14, 15, 16, 17, 18, 19, HERCULES_MODE, 0, 7, 12, 20, 254, 256, -2};

struct SupportCase {
    CardKind adapter;
    // A mode that is probed but not listed here is expected to be refused, so adding a mode to
    // PROBED_MODES also needs a decision for all four adapters.
    std::vector<int16_t> supported; // of PROBED_MODES
};

const SupportCase SUPPORT_CASES[] = {
    {CARD_CGA, {4, 5, 6}},
    {CARD_EGA, {4, 5, 6, 13, 14, 15, 16}},
    {CARD_VGA, {4, 5, 6, 13, 14, 15, 16, 17, 18, 19}},
    {CARD_HERCULES, {HERCULES_MODE, MODE_MONO_TEXT}},
};

// A linear search is enough for these short lists; an empty list contains nothing.
bool contains(const std::vector<int16_t>& modes, int16_t mode) {
    for (int16_t m : modes) {
        if (m == mode) {
            return true;
        }
    }
    return false;
}

TEST(ModeSet, EachAdapterHasTheModesOfItsHardware) {
    for (const SupportCase& c : SUPPORT_CASES) {
        // The values 256 and -2 do not fit in a byte. Cut down to eight bits they would become 0
        // and 254, so the full 16-bit number has to be judged.
        for (int16_t mode : PROBED_MODES) {
            SCOPED_TRACE(testing::Message() << adapter_label(c.adapter) << " mode " << mode);
            machine_reset(c.adapter);
            // The state is taken after the reset and before the attempt, so a refused mode can be
            // compared with it.
            const int16_t start = the_machine.mode;
            const uint8_t start_bda = bda_value(BDA_VIDEO_MODE);
            const bool expected = contains(c.supported, mode);
            // The result is reduced to true or false here, since a refused mode is reported as
            // zero.
            EXPECT_EQ(set_display_mode(mode) != 0, expected);
            if (expected) {
                // The BIOS data area is not compared on this branch: Hercules graphics is set
                // without the BIOS, so the byte there would still name the text mode.
                EXPECT_EQ(the_machine.mode, mode);
            } else {
                EXPECT_EQ(the_machine.mode, start); // nothing changed
                EXPECT_EQ(bda_value(BDA_VIDEO_MODE), start_bda);
            }
        }
    }
}

TEST(ModeSet, DefaultModeIsTheStartUpTextMode) {
    const struct {
        CardKind adapter;
        int16_t graphics;
        int16_t text;
    } cases[] = {{CARD_VGA, 19, MODE_COLOUR_TEXT},
                 {CARD_EGA, 16, MODE_COLOUR_TEXT},
                 {CARD_CGA, 6, MODE_COLOUR_TEXT},
                 {CARD_HERCULES, HERCULES_MODE, MODE_MONO_TEXT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(adapter_label(c.adapter));
        machine_reset(c.adapter);
        EXPECT_EQ(the_machine.mode, c.text);
        EXPECT_EQ(bda_value(BDA_VIDEO_MODE), c.text);
        // Leaving the text mode first gives DEFAULT_MODE something to undo; without this step a
        // call that did nothing would pass.
        ASSERT_EQ(set_display_mode(c.graphics), 1);
        EXPECT_EQ(set_display_mode(DEFAULT_MODE), 1);
        EXPECT_EQ(the_machine.mode, c.text);
        EXPECT_EQ(bda_value(BDA_VIDEO_MODE), c.text);
    }
}

// What the BIOS data area holds after each mode set (IBM EGA/VGA tables).
TEST(ModeSet, BiosDataAreaDescribesTheMode) {
    struct Case {
        CardKind adapter;
        int16_t mode;
        uint16_t columns;
        uint16_t page_length;
        uint16_t crtc;
        // The count is stored less one, so 24 means 25 rows and 29 means 30. The CGA and Hercules
        // rows of the table expect 0, as the byte is not filled in there.
        uint8_t rows_less_one;
    };
    const Case cases[] = {
        {CARD_VGA, 4, 40, 0x4000, 0x3D4, 24},
        {CARD_VGA, 6, 80, 0x4000, 0x3D4, 24},
        {CARD_VGA, 13, 40, 0x2000, 0x3D4, 24},
        {CARD_VGA, 14, 80, 0x4000, 0x3D4, 24},
        {CARD_VGA, 15, 80, 0x8000, 0x3B4, 24},
        {CARD_VGA, 16, 80, 0x8000, 0x3D4, 24},
        {CARD_VGA, 17, 80, 0xA000, 0x3D4, 29},
        {CARD_VGA, 18, 80, 0xA000, 0x3D4, 29},
        {CARD_VGA, 19, 40, 0x2000, 0x3D4, 24},
        {CARD_EGA, 16, 80, 0x8000, 0x3D4, 24},
        {CARD_CGA, 4, 40, 0x4000, 0x3D4, 0},
        {CARD_CGA, 6, 80, 0x4000, 0x3D4, 0},
        {CARD_VGA, MODE_COLOUR_TEXT, 80, 0x1000, 0x3D4, 24},
        {CARD_HERCULES, MODE_MONO_TEXT, 80, 0x1000, 0x3B4, 0},
    };
    // Words in the BIOS data area have the low byte first. The shift binds tighter than the OR, so
    // for port 0x3D4 this is 0xD4 | (0x03 << 8).
    auto word = [](uint16_t offset) { return static_cast<uint16_t>(bda_value(offset) | bda_value(offset + 1) << 8); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_label(c.adapter) << " mode " << c.mode);
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        EXPECT_EQ(bda_value(BDA_VIDEO_MODE), c.mode);
        EXPECT_EQ(word(0x4A), c.columns);
        EXPECT_EQ(word(0x4C), c.page_length);
        // The word at 4Eh is the start of the displayed page, which is 0 because a mode set shows
        // page 0.
        EXPECT_EQ(word(0x4E), 0);
        // The CRT controller's port tells colour from monochrome: 0x3D4 for colour, and 0x3B4 for
        // mode 15 and the Hercules text mode.
        EXPECT_EQ(word(0x63), c.crtc);
        EXPECT_EQ(bda_value(0x84), c.rows_less_one);
    }
}

// 0040:0065h/0066h and the CGA's ports: set for modes 0-7, left alone above.
TEST(ModeSet, CgaRegisterCopiesFollowModesUpToSeven) {
    struct Case {
        CardKind adapter;
        int16_t mode;
        // These two values are checked in the BIOS copies for all adapters listed, and in the
        // card's own registers just for the CGA.
        uint8_t mode_control;
        uint8_t colour_select;
    };
    const Case cases[] = {{CARD_CGA, 4, 0x2A, 0x30},
                          {CARD_CGA, 5, 0x2E, 0x30},
                          {CARD_CGA, 6, 0x1E, 0x3F},
                          {CARD_VGA, 4, 0x2A, 0x30},
                          {CARD_VGA, 6, 0x1E, 0x3F},
                          {CARD_EGA, 5, 0x2E, 0x30},
                          {CARD_VGA, MODE_COLOUR_TEXT, 0x29, 0x30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_label(c.adapter) << " mode " << c.mode);
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        EXPECT_EQ(bda_value(0x65), c.mode_control);
        EXPECT_EQ(bda_value(0x66), c.colour_select);
        // On an EGA or VGA there is no CGA card state to compare, so the copies at 65h and 66h are
        // all that is checked.
        if (c.adapter == CARD_CGA) {
            EXPECT_EQ(the_machine.cga.mode_control, c.mode_control);
            EXPECT_EQ(the_machine.cga.colour_select, c.colour_select);
        }
    }
    // Mode 6 leaves 0x1E and 0x3F, which differ from the text mode's 0x29 and 0x30. Finding them
    // after mode 18 shows that mode 18 did not write the copies, and that they are not left from
    // power-on.
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(6), 1);
    ASSERT_EQ(set_display_mode(18), 1);
    EXPECT_EQ(bda_value(0x65), 0x1E);
    EXPECT_EQ(bda_value(0x66), 0x3F);
}

// One row holds what the attribute controller should contain after a mode set: the sixteen palette
// registers, then the mode control and colour plane enable registers. The same row serves both
// adapters.
struct PaletteCase {
    int16_t mode;
    uint8_t registers[16];
    uint8_t attribute_mode;
    uint8_t plane_enable;
};

// IBM EGA and VGA, identical.
const PaletteCase PALETTE_CASES[] = {
    {4, {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 0x01, 0x03},
    {5, {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 0x01, 0x03},
    {6, {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17}, 0x01, 0x01},
    {13, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 0x01, 0x0F},
    {14, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 0x01, 0x0F},
    {15, {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00}, 0x0B, 0x05},
    {16, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}, 0x01, 0x0F},
    {17, {0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}, 0x01, 0x0F},
    {18, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F}, 0x01, 0x0F},
    {19, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, 0x41, 0x0F},
};

TEST(ModeSet, DefaultPaletteRegistersOnEgaAndVga) {
    for (CardKind adapter : {CARD_VGA, CARD_EGA}) {
        for (const PaletteCase& c : PALETTE_CASES) {
            machine_reset(adapter);
            // A refusal is accepted for the EGA in modes 17 to 19, which need a VGA. Any other
            // refusal ends the test, so a mode that stopped working cannot be skipped unnoticed.
            if (!set_display_mode(c.mode)) {
                ASSERT_EQ(adapter, CARD_EGA);
                ASSERT_GE(c.mode, 17);
                continue;
            }
            SCOPED_TRACE(testing::Message() << adapter_label(adapter) << " mode " << c.mode);
            // Whatever the previous mode left: here a palette from another program.
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(the_machine.ega_vga.palette[i], c.registers[i]) << "register " << i;
            }
            EXPECT_EQ(the_machine.ega_vga.overscan, 0);
            EXPECT_EQ(the_machine.ega_vga.attribute_mode, c.attribute_mode);
            EXPECT_EQ(the_machine.ega_vga.colour_plane_enable, c.plane_enable);
            EXPECT_EQ(the_machine.ega_vga.colour_select, 0);
            // The state planar access relies on: write mode 0, read mode 0,
            // set/reset off, no rotation, bit mask FFh.
            const uint8_t* gc = the_machine.ega_vga.graphics;
            EXPECT_EQ(gc[0], 0);
            EXPECT_EQ(gc[1], 0);
            EXPECT_EQ(gc[3], 0);
            EXPECT_EQ(gc[4], 0);
            // The mask keeps bits 0 and 1, the write mode, and bit 3, the read mode. The other
            // bits choose how memory is shifted out and may differ between modes.
            EXPECT_EQ(gc[5] & 0x0B, 0);
            EXPECT_EQ(gc[8], 0xFF);
        }
    }
}

// The 16 colours of table 2.1, 6 bits a component.
const uint8_t CGA_COLOURS[16][3] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
                                    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
                                    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
                                    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};

// Turns a braced list into a vector, so that the rows of the table below can name their colours in
// place.
std::vector<int> colours(std::initializer_list<int> list) { return list; }

// On a VGA after a mode set, the colour of pixel value i is DAC entry
// [palette register i] (colour select 0, PEL mask FFh).
TEST(ModeSet, VgaShowsTheDefaultColoursOfEachMode) {
    // The length of the list is also the number of pixel values checked: four for modes 4 and 5,
    // two for mode 6 and sixteen for the others.
    struct Case {
        int16_t mode;
        std::vector<int> cga_colour_of_pixel; // index into CGA_COLOURS
    };
    const Case cases[] = {
        {4, colours({0, 11, 13, 15})},
        {5, colours({0, 11, 13, 15})},
        {6, colours({0, 15})},
        {13, colours({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {14, colours({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {16, colours({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
        {17, colours({0, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15})},
        {18, colours({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        machine_reset(CARD_VGA);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        EXPECT_EQ(the_machine.ega_vga.pel_mask, 0xFF);
        for (size_t pixel = 0; pixel < c.cga_colour_of_pixel.size(); ++pixel) {
            // This follows the same two steps as the card. In mode 4, pixel 1 gives palette
            // register 1, which holds 0x13, and DAC entry 0x13 is 15 3F 3F, colour 11 of the
            // table.
            const uint8_t* dac = the_machine.ega_vga.dac[the_machine.ega_vga.palette[pixel]];
            const uint8_t* want = CGA_COLOURS[c.cga_colour_of_pixel[pixel]];
            EXPECT_EQ(dac[0], want[0]) << "pixel " << pixel;
            EXPECT_EQ(dac[1], want[1]) << "pixel " << pixel;
            EXPECT_EQ(dac[2], want[2]) << "pixel " << pixel;
        }
    }
}

// The 64-entry tables themselves (each entry an rgbRGB code).
TEST(ModeSet, VgaSixteenColourDacTables) {
    // In modes 16 and 18 the high three bits add 0x15 to red, green and blue and the low three add
    // 0x2A: entry 0x2A is binary 101010, which gives 15 2A 15. In mode 13, bit 4 brightens all
    // three components and bits 3 and 5 have no effect, so 0x06 and 0x0E are the same brown. In
    // mode 15 only bits 3 and 4 count: either gives 2A in each component, both give 3F.
    struct Case {
        int16_t mode;
        int entry;
        uint8_t rgb[3];
    };
    const Case cases[] = {
        {18, 0x2A, {0x15, 0x2A, 0x15}}, {18, 0x14, {0x2A, 0x15, 0x00}}, {18, 0x07, {0x2A, 0x2A, 0x2A}},
        {18, 0x38, {0x15, 0x15, 0x15}}, {16, 0x3F, {0x3F, 0x3F, 0x3F}}, {16, 0x10, {0x00, 0x15, 0x00}},
        {13, 0x06, {0x2A, 0x15, 0x00}}, {13, 0x0E, {0x2A, 0x15, 0x00}}, {13, 0x16, {0x3F, 0x3F, 0x15}},
        {13, 0x20, {0x00, 0x00, 0x00}}, {13, 0x3C, {0x3F, 0x15, 0x15}}, {4, 0x13, {0x15, 0x3F, 0x3F}},
        {15, 0x08, {0x2A, 0x2A, 0x2A}}, {15, 0x10, {0x2A, 0x2A, 0x2A}}, {15, 0x18, {0x3F, 0x3F, 0x3F}},
        {15, 0x27, {0x00, 0x00, 0x00}}, {15, 0x3B, {0x3F, 0x3F, 0x3F}},
    };
    for (const Case& c : cases) {
        // The machine is reset for each entry, so a DAC value cannot come from the mode of the row
        // before.
        machine_reset(CARD_VGA);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        const uint8_t* dac = the_machine.ega_vga.dac[c.entry];
        EXPECT_EQ(dac[0], c.rgb[0]) << "mode " << c.mode << " entry " << c.entry;
        EXPECT_EQ(dac[1], c.rgb[1]) << "mode " << c.mode << " entry " << c.entry;
        EXPECT_EQ(dac[2], c.rgb[2]) << "mode " << c.mode << " entry " << c.entry;
    }
}

// The IBM VGA's default 256-colour DAC, entry for entry (6-bit RRGGBB).
const char* const VGA256_TABLE[32] = {
    "000000 00002A 002A00 002A2A 2A0000 2A002A 2A1500 2A2A2A",
    "151515 15153F 153F15 153F3F 3F1515 3F153F 3F3F15 3F3F3F",
    "000000 050505 080808 0B0B0B 0E0E0E 111111 141414 181818",
    "1C1C1C 202020 242424 282828 2D2D2D 323232 383838 3F3F3F",
    "00003F 10003F 1F003F 2F003F 3F003F 3F002F 3F001F 3F0010",
    "3F0000 3F1000 3F1F00 3F2F00 3F3F00 2F3F00 1F3F00 103F00",
    "003F00 003F10 003F1F 003F2F 003F3F 002F3F 001F3F 00103F",
    "1F1F3F 271F3F 2F1F3F 371F3F 3F1F3F 3F1F37 3F1F2F 3F1F27",
    "3F1F1F 3F271F 3F2F1F 3F371F 3F3F1F 373F1F 2F3F1F 273F1F",
    "1F3F1F 1F3F27 1F3F2F 1F3F37 1F3F3F 1F373F 1F2F3F 1F273F",
    "2D2D3F 312D3F 362D3F 3A2D3F 3F2D3F 3F2D3A 3F2D36 3F2D31",
    "3F2D2D 3F312D 3F362D 3F3A2D 3F3F2D 3A3F2D 363F2D 313F2D",
    "2D3F2D 2D3F31 2D3F36 2D3F3A 2D3F3F 2D3A3F 2D363F 2D313F",
    "00001C 07001C 0E001C 15001C 1C001C 1C0015 1C000E 1C0007",
    "1C0000 1C0700 1C0E00 1C1500 1C1C00 151C00 0E1C00 071C00",
    "001C00 001C07 001C0E 001C15 001C1C 00151C 000E1C 00071C",
    "0E0E1C 110E1C 150E1C 180E1C 1C0E1C 1C0E18 1C0E15 1C0E11",
    "1C0E0E 1C110E 1C150E 1C180E 1C1C0E 181C0E 151C0E 111C0E",
    "0E1C0E 0E1C11 0E1C15 0E1C18 0E1C1C 0E181C 0E151C 0E111C",
    "14141C 16141C 18141C 1A141C 1C141C 1C141A 1C1418 1C1416",
    "1C1414 1C1614 1C1814 1C1A14 1C1C14 1A1C14 181C14 161C14",
    "141C14 141C16 141C18 141C1A 141C1C 141A1C 14181C 14161C",
    "000010 040010 080010 0C0010 100010 10000C 100008 100004",
    "100000 100400 100800 100C00 101000 0C1000 081000 041000",
    "001000 001004 001008 00100C 001010 000C10 000810 000410",
    "080810 0A0810 0C0810 0E0810 100810 10080E 10080C 10080A",
    "100808 100A08 100C08 100E08 101008 0E1008 0C1008 0A1008",
    "081008 08100A 08100C 08100E 081010 080E10 080C10 080A10",
    "0B0B10 0C0B10 0D0B10 0F0B10 100B10 100B0F 100B0D 100B0C",
    "100B0B 100C0B 100D0B 100F0B 10100B 0F100B 0D100B 0C100B",
    "0B100B 0B100C 0B100D 0B100F 0B1010 0B0F10 0B0D10 0B0C10",
    "000000 000000 000000 000000 000000 000000 000000 000000",
};

TEST(ModeSet, VgaMode19LoadsTheFullDefaultDac) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(19), 1);
    // The loop also covers the last eight entries, F8h to FFh. Mode 19 does not write them, so
    // their zeros come from the reset above and not from the mode set.
    for (int line = 0; line < 32; ++line) {
        const char* text = VGA256_TABLE[line];
        for (int k = 0; k < 8; ++k) {
            unsigned rgb = 0;
            ASSERT_EQ(std::sscanf(text + 7 * k, "%6x", &rgb), 1);
            const int entry = line * 8 + k;
            const uint8_t* dac = the_machine.ega_vga.dac[entry];
            // Red is in the top byte of the parsed number, green in the middle and blue in the low
            // byte, matching the order of a DAC entry.
            EXPECT_EQ(dac[0], (rgb >> 16) & 0xFF) << "entry " << entry;
            EXPECT_EQ(dac[1], (rgb >> 8) & 0xFF) << "entry " << entry;
            EXPECT_EQ(dac[2], rgb & 0xFF) << "entry " << entry;
        }
    }
}

// As the IBM BIOS does it: a 16-colour mode set writes DAC entries 00h-3Fh
// only, mode 19 entries 00h-F7h only.
TEST(ModeSet, VgaLeavesTheRestOfTheDacAlone) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(19), 1);
    // Entry F9h is past the last one that mode 19 loads. The mark is put straight into the DAC and
    // has to survive both mode sets that follow.
    the_machine.ega_vga.dac[0xF9][0] = 0x21;
    ASSERT_EQ(set_display_mode(18), 1);
    EXPECT_EQ(the_machine.ega_vga.dac[0x80][0], 0x0E); // mode 19's entry 80h stays
    // 40h is the first entry after the 64 that mode 18 loads, so it catches a load that runs one
    // entry too far.
    EXPECT_EQ(the_machine.ega_vga.dac[0x40][0], 0x3F);
    ASSERT_EQ(set_display_mode(19), 1);
    EXPECT_EQ(the_machine.ega_vga.dac[0xF9][0], 0x21);
}

TEST(ModeSet, DisabledDefaultPaletteLoadingKeepsPaletteAndDac) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    // Mode 18 has just loaded 0x14 into this register and 0x15 into the green of DAC entry 0x14.
    // Mode 16 has the same defaults, so a normal load would put both back and the changed values
    // would be lost.
    the_machine.ega_vga.palette[6] = 0x21;
    the_machine.ega_vga.dac[0x14][1] = 0x01;
    // Bit 3 of the byte at 0040:0089h turns off the loading of the default palette. It is set
    // after the first mode set, so that mode 18 still starts from its defaults, and the OR keeps
    // the other bits of the byte.
    the_machine.memory[BDA_SEGMENT * 16u + 0x89] |= 0x08;
    ASSERT_EQ(set_display_mode(16), 1);
    EXPECT_EQ(the_machine.ega_vga.palette[6], 0x21);
    EXPECT_EQ(the_machine.ega_vga.dac[0x14][1], 0x01);
}

TEST(ModeSet, VideoMemoryIsCleared) {
    struct Case {
        CardKind adapter;
        int16_t mode;
        uint16_t segment;
        // Many of these offsets lie at the end of the visible picture, where a clear that is too
        // short would show: 0xF9FF is 320 * 200 - 1 and 0x6D5F is 80 * 350 - 1.
        uint16_t offset;
        // Graphics memory is cleared to zero, but text memory is filled with cells: a space, 0x20,
        // at even offsets and the attribute 0x07 at odd ones.
        uint8_t cleared;
    };
    const Case cases[] = {
        {CARD_VGA, 18, 0xA000, 0x95B0, 0x00},
        {CARD_VGA, 19, 0xA000, 0xF9FF, 0x00},
        {CARD_EGA, 16, 0xA000, 0x6D5F, 0x00},
        {CARD_CGA, 4, 0xB800, 0x3EF0, 0x00},
        {CARD_VGA, 4, 0xB800, 0x2001, 0x00},
        {CARD_HERCULES, HERCULES_MODE, 0xB800, 0x7FFF, 0x00},
        {CARD_VGA, MODE_COLOUR_TEXT, 0xB800, 0x0000, 0x20},
        {CARD_VGA, MODE_COLOUR_TEXT, 0xB800, 0x0F9F, 0x07},
        {CARD_CGA, MODE_COLOUR_TEXT, 0xB800, 0x0001, 0x07},
        {CARD_HERCULES, MODE_MONO_TEXT, 0xB000, 0x0000, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_label(c.adapter) << " mode " << c.mode);
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        memory_write_byte(far_pointer(c.segment, c.offset), 0x6B);
        // Reading the byte back proves that the write reached memory. Otherwise the check after
        // the second mode set could pass without anything having been cleared.
        ASSERT_EQ(memory_read_byte(far_pointer(c.segment, c.offset)), 0x6B);
        // Setting the mode that is already active must clear memory too, so there is no reset
        // before this call.
        ASSERT_EQ(set_display_mode(c.mode), 1);
        EXPECT_EQ(memory_read_byte(far_pointer(c.segment, c.offset)), c.cleared);
        EXPECT_EQ(trap_count(), 0);
    }
}

// The card's own set-up: both pages mapped, page 0 shown; and back to text
// with B8000h given up again.
TEST(ModeSet, HerculesGraphicsThroughTheCardsPorts) {
    machine_reset(CARD_HERCULES);
    // Bit 1 of the mode control register selects graphics, so it must be clear while the card is
    // in its power-on text mode.
    EXPECT_EQ(the_machine.hercules.mode_control & 0x02, 0);
    ASSERT_EQ(set_display_mode(HERCULES_MODE), 1);
    // The two low bits of the configuration register permit graphics and map the second page at
    // B800h; both are needed before a program can use that page.
    EXPECT_EQ(the_machine.hercules.config, 0x03);
    // 0x0A is the graphics bit 0x02 plus the video enable bit 0x08. Bit 7 is clear, which shows
    // page 0.
    EXPECT_EQ(the_machine.hercules.mode_control, 0x0A);
    memory_write_byte(far_pointer(0xB800, 0x205A), 0x81);
    // The second page begins 0x8000 bytes into the card's memory, so B800:205A is found at index
    // 0xA05A.
    EXPECT_EQ(the_machine.hercules.memory[0x8000 + 0x205A], 0x81);
    EXPECT_EQ(bda_value(BDA_VIDEO_MODE), MODE_MONO_TEXT); // no BIOS mode for it
    ASSERT_EQ(set_display_mode(DEFAULT_MODE), 1);
    // With both configuration bits clear, the card no longer answers at B800h, and the mode
    // control value that follows has the graphics bit off again.
    EXPECT_EQ(the_machine.hercules.config, 0x00);
    EXPECT_EQ(the_machine.hercules.mode_control, 0x29);
}

} // namespace
