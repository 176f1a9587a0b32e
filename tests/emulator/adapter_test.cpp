// The library's adapter interface against the emulated machine: the three
// graphics-library calls, port writes and the start of a program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dos_entry/boot.h"
#include "emulator_test_support.h"
#include "monitor/monitor.h"
#include "pc/bios/power_on.h"
#include "pc/video/mode_table.h"
#include "pc/video_bus.h"
#include "pcximg/screen/pc_access.h"
#include "tests/support/program_runner.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Red lands in bits 0 to 7, green in 8 to 15 and blue in 16 to 23, so colour(0x3F, 0x2A, 0x15) is
// 0x152A3F. The tests use this layout both for the colours they pass in and to pack DAC bytes for
// comparison.
uint32_t colour(uint8_t red, uint8_t green, uint8_t blue) {
    return red | green << 8 | static_cast<uint32_t>(blue) << 16;
}

// Sixteen distinct colours, one of them with bits above the six.
void make_colours(uint32_t* colours, int count) {
    // Entry 5 gets red 5, green 25 and blue 58; at entry 15 green has already wrapped, since 75 &
    // 0x3F is 11. The pattern repeats every 64 entries, so only the first 64 differ from each
    // other.
    for (int i = 0; i < count; ++i) {
        colours[i] = colour(static_cast<uint8_t>(i & 0x3F), static_cast<uint8_t>((i * 5) & 0x3F),
                            static_cast<uint8_t>((63 - i) & 0x3F));
    }
}

// Pixel value i shows colour i in every 16-colour VGA mode, also in modes
// 15 and 17 whose default registers share DAC entries.
TEST(RemapAllPalette, VgaSixteenColourModesMapPixelValueToColour) {
    for (int16_t mode = 13; mode <= 18; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        machine_reset(CARD_VGA);
        ASSERT_EQ(set_display_mode(mode), 1);
        uint32_t colours[16];
        make_colours(colours, 16);
        // Entry 40h lies outside the sixteen that the remap may program. Its bytes after the mode
        // set are kept so that the last check can show the remap did not touch it.
        const uint8_t dac_40[3] = {the_machine.ega_vga.dac[0x40][0], the_machine.ega_vga.dac[0x40][1],
                                   the_machine.ega_vga.dac[0x40][2]};
        remap_all_palette(colours);
        for (int pixel = 0; pixel < 16; ++pixel) {
            EXPECT_EQ(the_machine.ega_vga.palette[pixel], pixel);
            // A pixel passes through two tables: its value picks a palette register, and that
            // register's content picks the DAC entry shown. Both have to be right for the colour
            // to match.
            const uint8_t* shown = the_machine.ega_vga.dac[the_machine.ega_vga.palette[pixel]];
            EXPECT_EQ(colour(shown[0], shown[1], shown[2]), colours[pixel]) << "pixel " << pixel;
        }
        // With overscan 0 the border takes the same DAC entry as pixel value 0.
        EXPECT_EQ(the_machine.ega_vga.overscan, 0);
        EXPECT_EQ(std::memcmp(the_machine.ega_vga.dac[0x40], dac_40, 3), 0);
    }
}

TEST(RemapAllPalette, VgaMode19SetsAll256Entries) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(19), 1);
    uint32_t colours[256];
    // All 256 colours differ, because red holds the upper six bits of i and green the lower six.
    // Entry 200, for example, is red 50, green 8, blue 13, so an entry written to the wrong place
    // shows up.
    for (int i = 0; i < 256; ++i) {
        colours[i] =
            colour(static_cast<uint8_t>(i >> 2), static_cast<uint8_t>(i & 0x3F), static_cast<uint8_t>(0x3F - (i >> 2)));
    }
    // Entry 7 is 0x3E0701 and becomes 0xFEC7C1 here. The DAC is expected to hold 0x3E0701 again,
    // which is why the comparison masks with 0x3F3F3F.
    colours[7] |= 0xC0C0C0; // bits above the six are not a colour
    remap_all_palette(colours);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = the_machine.ega_vga.dac[i];
        EXPECT_EQ(colour(entry[0], entry[1], entry[2]), colours[i] & 0x3F3F3F) << i;
    }
    // Setting 256 DAC entries must still leave the sixteen palette registers each holding its own
    // number.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(the_machine.ega_vga.palette[i], i);
    }
}

// On an EGA each colour becomes the palette code of its top two bits.
TEST(RemapAllPalette, EgaProgramsPaletteCodes) {
    // In a six-bit component, 20h sets the strong bit of the code (blue 01h, green 02h, red 04h)
    // and 10h the weak one (08h, 10h, 20h). For the first case, red 3Fh gives 24h, green 2Ah gives
    // 02h and blue 15h gives 08h, together 2Eh. Anything below 10h is lost, so 0Fh in all three is
    // black.
    struct Case {
        uint32_t colour;
        uint8_t code;
    };
    const Case cases[] = {
        {colour(0x3F, 0x2A, 0x15), 0x2E}, // FFh AAh 55h in a file
        {colour(0x00, 0x10, 0x20), 0x11}, // 00h 40h 80h
        {colour(0x3F, 0x3F, 0x3F), 0x3F}, {colour(0x20, 0x00, 0x00), 0x04}, {colour(0x10, 0x00, 0x00), 0x20},
        {colour(0x0F, 0x0F, 0x0F), 0x00}, {colour(0x00, 0x20, 0x00), 0x02}, {colour(0x00, 0x00, 0x10), 0x08},
    };
    for (int16_t mode : {int16_t(13), int16_t(14), int16_t(15), int16_t(16)}) {
        machine_reset(CARD_EGA);
        ASSERT_EQ(set_display_mode(mode), 1);
        // The eight entries after the listed cases stay black, so their palette registers must
        // become code 0 and not keep the values of the mode set.
        uint32_t colours[16] = {};
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            colours[i] = cases[i].colour;
        }
        // A border value other than 0 is put in first, so the check below proves that the remap
        // itself clears it.
        the_machine.ega_vga.overscan = 0x11;
        remap_all_palette(colours);
        for (size_t i = 0; i < 16; ++i) {
            const uint8_t expected = i < sizeof cases / sizeof cases[0] ? cases[i].code : 0;
            EXPECT_EQ(the_machine.ega_vga.palette[i], expected) << "mode " << mode << " entry " << i;
        }
        EXPECT_EQ(the_machine.ega_vga.overscan, 0);
    }
}

// CGA modes, text modes and Hercules graphics have nothing to remap: the call returns 0 and the
// EGA/VGA state must stay the same byte for byte, even when the adapter is a VGA.
TEST(RemapAllPalette, OtherModesAreLeftAlone) {
    const struct {
        CardKind adapter;
        int16_t mode;
    } cases[] = {{CARD_VGA, 4}, {CARD_VGA, 6}, {CARD_VGA, MODE_COLOUR_TEXT},
                 {CARD_EGA, 5}, {CARD_CGA, 4}, {CARD_HERCULES, HERCULES_MODE}};
    uint32_t colours[256] = {};
    make_colours(colours, 256);
    for (const auto& c : cases) {
        machine_reset(c.adapter);
        ASSERT_EQ(set_display_mode(c.mode), 1);
        const EgaVgaState before = the_machine.ega_vga;
        EXPECT_EQ(remap_all_palette(colours), 0);
        EXPECT_EQ(std::memcmp(&before, &the_machine.ega_vga, sizeof before), 0)
            << adapter_label(c.adapter) << " " << c.mode;
    }
}

// Bit 0 the colour set, bit 1 the intensity; the background set before stays.
TEST(SelectCgaPalette, NumberPicksSetAndIntensityAndKeepsTheBackground) {
    for (CardKind adapter : {CARD_CGA, CARD_EGA, CARD_VGA}) {
        for (int16_t mode : {int16_t(4), int16_t(5)}) {
            for (int number = 0; number < 4; ++number) {
                SCOPED_TRACE(testing::Message() << adapter_label(adapter) << " mode " << mode << " palette " << number);
                // Each number starts from a fresh machine, so no bit can be left over from the
                // palette selected before it.
                machine_reset(adapter);
                ASSERT_EQ(set_display_mode(mode), 1);
                Int10Registers background = int10(0x0B, 0);
                background.bl = 0x09; // light blue, dim set
                int10_call(&background);
                select_cga_palette(number);
                // The low four bits are the background 9, bit 4 is the intensity and bit 5 the
                // colour set. Numbers 0 to 3 therefore give 09h, 29h, 19h and 39h.
                const uint8_t expected =
                    static_cast<uint8_t>(0x09 | ((number & 2) ? 0x10 : 0) | ((number & 1) ? 0x20 : 0));
                // The BIOS data area keeps a copy of the colour select value at 66h, which must
                // follow on every adapter, also on those without the CGA register.
                EXPECT_EQ(bda_value(0x66), expected);
                if (adapter == CARD_CGA) {
                    EXPECT_EQ(the_machine.cga.colour_select, expected);
                } else {
                    // An EGA or VGA imitates the CGA set through palette registers 1 to 3. Number
                    // 0 gives 02h, 04h, 06h; number 1 gives 03h, 05h, 07h; number 3 adds the
                    // intensity bit for 13h, 15h, 17h.
                    const uint8_t q = static_cast<uint8_t>(((number & 2) ? 0x10 : 0) | 0x02 | (number & 1));
                    EXPECT_EQ(the_machine.ega_vga.palette[0], 0x11); // light blue as a 200-line code
                    EXPECT_EQ(the_machine.ega_vga.palette[1], q);
                    EXPECT_EQ(the_machine.ega_vga.palette[2], q + 2);
                    EXPECT_EQ(the_machine.ega_vga.palette[3], q + 4);
                }
            }
        }
    }
}

// Number 3 would set both the intensity and the colour set bit, so a call that wrongly took effect
// would be likely to show in the data area or the card.
TEST(SelectCgaPalette, DoesNothingOutsideModes4And5) {
    for (int16_t mode : {int16_t(6), int16_t(13), int16_t(19), MODE_COLOUR_TEXT}) {
        machine_reset(CARD_VGA);
        ASSERT_EQ(set_display_mode(mode), 1);
        const uint8_t before = bda_value(0x66);
        const EgaVgaState card = the_machine.ega_vga;
        EXPECT_EQ(select_cga_palette(3), 0);
        EXPECT_EQ(bda_value(0x66), before) << mode;
        EXPECT_EQ(std::memcmp(&card, &the_machine.ega_vga, sizeof card), 0) << mode;
    }
}

// A word write is the low byte to the port and the high byte to the next.
TEST(PortWrites, WordWritesReachIndexAndData) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    // 02h goes to the index port and picks the map mask, then 05h goes to the data port after it.
    port_write_word(PORT_SEQUENCER, 0x0502);
    EXPECT_EQ(the_machine.ega_vga.sequencer[SEQUENCER_MAP_MASK], 0x05);
    port_write_word(PORT_GRAPHICS, 0x0304);
    EXPECT_EQ(the_machine.ega_vga.graphics[GRAPHICS_READ_MAP_SELECT], 0x03);
    port_write_word(PORT_GRAPHICS, 0x0005);
    EXPECT_EQ(the_machine.ega_vga.graphics[GRAPHICS_MODE], 0x00);
    port_write_word(PORT_SEQUENCER, 0x0F07); // no such register: nothing
    port_write_word(PORT_GRAPHICS, 0xFF09);
    // Still the 05h of the first write: the 0Fh sent to register 7 did not land here.
    EXPECT_EQ(the_machine.ega_vga.sequencer[SEQUENCER_MAP_MASK], 0x05);
    EXPECT_EQ(the_machine.ega_vga.graphics[8], 0xFF);
}

TEST(PortWrites, AttributeControllerFlipFlopAndPaletteLock) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    // Reading 3DAh resets the flip-flop, so the next write to 3C0h is taken as an index. Without
    // it the index and data bytes below could change places.
    port_read_byte(0x3DA);
    // Bit 5 of the index turns the picture on and locks the palette registers, so the 3Fh that
    // follows is dropped and register 1 keeps 01h.
    port_write_byte(0x3C0, 0x21); // register 1 with the picture on: locked
    port_write_byte(0x3C0, 0x3F);
    EXPECT_EQ(the_machine.ega_vga.palette[1], 0x01);
    port_write_byte(0x3C0, 0x01); // unlocked
    port_write_byte(0x3C0, 0x3F);
    EXPECT_EQ(the_machine.ega_vga.palette[1], 0x3F);
    // 31h is register 11h with bit 5 set; the lock covers the palette registers only.
    port_write_byte(0x3C0, 0x31); // overscan, always writable
    port_write_byte(0x3C0, 0x04);
    EXPECT_EQ(the_machine.ega_vga.overscan, 0x04);
    // A word write sends the value to 3C1h, the read port: only the index lands.
    port_write_word(0x3C0, 0x2A02);
    EXPECT_EQ(the_machine.ega_vga.palette[2], 0x02);
    // The word write left the flip-flop waiting for data, so this byte is the value for register 2
    // and not a new index.
    port_write_byte(0x3C0, 0x15);
    EXPECT_EQ(the_machine.ega_vga.palette[2], 0x15);
    port_write_byte(0x3C0, 0x03); // an index ...
    port_read_byte(0x3DA);        // ... forgotten: the next write is an index again
    port_write_byte(0x3C0, 0x04);
    port_write_byte(0x3C0, 0x2B);
    // Had the read not reset the flip-flop, 04h would have been stored in register 3.
    EXPECT_EQ(the_machine.ega_vga.palette[3], 0x03);
    EXPECT_EQ(the_machine.ega_vga.palette[4], 0x2B);
}

TEST(PortWrites, DacWriteIndexAdvancesEveryThreeBytes) {
    machine_reset(CARD_VGA);
    // Starting at the last entry also tests the wrap: the first three bytes fill entry FFh and the
    // next three entry 0. The DAC keeps six bits of each byte, so 43h is stored as 03h.
    port_write_byte(0x3C8, 0xFF);
    const uint8_t bytes[] = {0x01, 0x02, 0x43, 0x04, 0x05, 0x06};
    for (uint8_t byte : bytes) {
        port_write_byte(0x3C9, byte);
    }
    EXPECT_EQ(the_machine.ega_vga.dac[0xFF][2], 0x03);
    EXPECT_EQ(the_machine.ega_vga.dac[0x00][0], 0x04);
    EXPECT_EQ(the_machine.ega_vga.dac[0x00][2], 0x06);

    machine_reset(CARD_EGA); // no DAC
    port_write_byte(0x3C8, 0x00);
    port_write_byte(0x3C9, 0x3F);
    EXPECT_EQ(the_machine.ega_vga.dac[0][0], 0);
}

TEST(PortWrites, CgaAndHerculesRegisters) {
    machine_reset(CARD_CGA);
    // 1Ah goes to the mode register at 3D8h and 24h to the colour select register at 3D9h.
    port_write_word(0x3D8, 0x241A);
    EXPECT_EQ(the_machine.cga.mode_control, 0x1A);
    EXPECT_EQ(the_machine.cga.colour_select, 0x24);

    // The configuration switch gates graphics and page 1 as 3B8h is written.
    machine_reset(CARD_HERCULES);
    // 8Ah asks for page 1 (80h), picture on (08h) and graphics (02h). With the switch at 0 only
    // 08h gets through; bit 0 of 3BFh then admits graphics for 0Ah, and bit 1 admits page 1 for
    // the full 8Ah.
    port_write_byte(0x3B8, 0x8A);
    EXPECT_EQ(the_machine.hercules.mode_control, 0x08);
    port_write_byte(0x3BF, 0x01);
    port_write_byte(0x3B8, 0x8A);
    EXPECT_EQ(the_machine.hercules.mode_control, 0x0A);
    port_write_byte(0x3BF, 0x03);
    port_write_byte(0x3B8, 0x8A);
    EXPECT_EQ(the_machine.hercules.mode_control, 0x8A);
}

// PCXIMG_ADAPTER picks the card at program start.
struct BootCase {
    // The test removes the variable from the environment for a null value, as setenv needs a
    // string.
    const char* value; // null: unset
    bool accepted;
    CardKind adapter;
    // Compared, like the adapter, only when the value is accepted.
    int16_t start_mode;
};

// The value must match a whole name in any mix of case: a trailing space or a shortened name is
// refused.
const BootCase BOOT_CASES[] = {
    {nullptr, true, CARD_VGA, MODE_COLOUR_TEXT},
    {"", true, CARD_VGA, MODE_COLOUR_TEXT},
    {"vga", true, CARD_VGA, MODE_COLOUR_TEXT},
    {"ega", true, CARD_EGA, MODE_COLOUR_TEXT},
    {"cga", true, CARD_CGA, MODE_COLOUR_TEXT},
    {"hercules", true, CARD_HERCULES, MODE_MONO_TEXT},
    // the names as users type them
    {"VGA", true, CARD_VGA, MODE_COLOUR_TEXT},
    {"Ega", true, CARD_EGA, MODE_COLOUR_TEXT},
    {"HERCULES", true, CARD_HERCULES, MODE_MONO_TEXT},
    {"svga", false, CARD_VGA, 0},
    {"VGA ", false, CARD_VGA, 0},
    {"herc", false, CARD_VGA, 0},
};

TEST(MachineBoot, AdapterFromTheEnvironment) {
    setenv("PCXIMG_SCREEN", "none", 1);
    for (const BootCase& c : BOOT_CASES) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        if (c.value == nullptr) {
            unsetenv("PCXIMG_ADAPTER");
        } else {
            setenv("PCXIMG_ADAPTER", c.value, 1);
        }
        // The machine is left as an EGA before each boot, so a VGA, CGA or Hercules result can
        // only come from the boot itself.
        machine_reset(CARD_EGA);
        testing::internal::CaptureStderr();
        const int booted = machine_boot("lumisk");
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(booted != 0, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(the_machine.adapter, c.adapter);
            EXPECT_EQ(the_machine.mode, c.start_mode);
        } else {
            // The value is not null here, because the row for the unset variable is an accepted
            // one. The message repeats the value exactly as it was given.
            EXPECT_EQ(message, std::string("ERROR: PCXIMG_ADAPTER=") + c.value +
                                   " is not valid; use vga, ega, cga or hercules\n");
        }
        // Runs after a refused boot as well as after a successful one.
        machine_shutdown();
    }
    // Keeps the last refused value from reaching later tests and the programs they start.
    unsetenv("PCXIMG_ADAPTER");
}

// Checks the same refusal from outside, in a program that is run as a whole: the boot's failure
// has to become exit status 2. The message is searched for within the error output, so other text
// around it is allowed.
TEST(MachineBoot, AProgramEndsWithStatus2OnABadAdapter) {
    ProgramOptions options;
    options.environment = {{"PCXIMG_ADAPTER", "mda"}, {"PCXIMG_SCREEN", "none"}};
    const ProgramRun run = run_program("lumisk", {"picture.pcx", "19"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("PCXIMG_ADAPTER=mda is not valid; use vga, ega, cga or hercules"), std::string::npos)
        << run.err;
}

} // namespace
