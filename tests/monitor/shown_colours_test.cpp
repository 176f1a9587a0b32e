// What a program sees on the monitor: the BIOS mode set on each adapter,
// pixel values written by the CPU (through the Map Mask where there are
// planes), and the colours the monitor shows for them, as the facts of
// each adapter list them. Also the background call of interrupt 10h, which
// the CGA, EGA and VGA carry out differently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/bios/power_on.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"
#include "pcximg/screen/pc_access.h"
#include "tests/monitor/monitor_fixture.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

// Selects the video segment and how many pixels one byte holds. write_value and pixel_of must be
// given the same kind, or the colour is read at the wrong place.
enum WriteKind { WRITE_CGA_2BPP, WRITE_CGA_1BPP, WRITE_PLANES, WRITE_BYTE_PIXELS, WRITE_HERCULES };

// Pixel value v is written as the whole byte v of line 0 (v * 8 ... pixels
// on), so pixel_of(v) is its first pixel.
void write_value(WriteKind kind, int value) {
    const uint16_t offset = static_cast<uint16_t>(value);
    switch (kind) {
    case WRITE_CGA_2BPP:
        // Multiplying by 0x55 repeats the two-bit value in all four pixels of the byte: 1 gives
        // 0x55, 2 gives 0xAA and 3 gives 0xFF. Values above 3 do not fit this kind.
        memory_write_byte(far_pointer(VIDEO_SEGMENT_CGA, offset), static_cast<uint8_t>(value * 0x55));
        break;
    case WRITE_CGA_1BPP: memory_write_byte(far_pointer(VIDEO_SEGMENT_CGA, offset), value ? 0xFF : 0x00); break;
    case WRITE_HERCULES: memory_write_byte(far_pointer(VIDEO_SEGMENT_HERCULES, offset), value ? 0xFF : 0x00); break;
    case WRITE_BYTE_PIXELS:
        memory_write_byte(far_pointer(VIDEO_SEGMENT_EGA_VGA, offset), static_cast<uint8_t>(value));
        break;
    case WRITE_PLANES:
        for (int plane = 0; plane < 4; ++plane) {
            // One word write sets the register: the low byte is its index, the high byte its new
            // value. Plane 2 gives 0x04 in the high byte, so the memory write that follows reaches
            // that plane alone.
            port_write_word(PORT_SEQUENCER, static_cast<uint16_t>((1 << plane) << 8 | SEQUENCER_MAP_MASK));
            // Each plane takes one bit of the value for all eight pixels. Value 5 writes 0xFF to
            // planes 0 and 2 and 0x00 to planes 1 and 3; the zeros are written too, so nothing
            // older remains in those planes.
            memory_write_byte(far_pointer(VIDEO_SEGMENT_EGA_VGA, offset), (value >> plane) & 1 ? 0xFF : 0x00);
        }
        // Enables all four planes again, so that the mask of the last pass, plane 3 alone, does
        // not stay in force for later writes.
        port_write_word(PORT_SEQUENCER, 0x0F << 8 | SEQUENCER_MAP_MASK);
        break;
    }
}

int pixel_of(WriteKind kind, int value) {
    switch (kind) {
    case WRITE_CGA_2BPP: return value * 4;
    case WRITE_BYTE_PIXELS: return value;
    default: return value * 8;
    }
}

struct ShownCase {
    const char* name;
    CardKind adapter;
    int16_t mode;
    WriteKind kind;
    // The position in the list is the pixel value, and the length decides how many values are
    // written and checked.
    std::vector<uint32_t> colours; // for pixel values 0, 1, 2, ...
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; otherwise it
// would fall back on a dump of the object's bytes.
void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

// Writes each pixel value of the case in the current mode and checks the
// colour the monitor shows for it.
void expect_colours_shown(const ShownCase& c) {
    // All values are written before the picture is taken. Each has its own byte, so none
    // overwrites another and a single rendering serves every check.
    for (size_t value = 0; value < c.colours.size(); ++value) {
        write_value(c.kind, static_cast<int>(value));
    }
    auto picture = rendered();
    for (size_t value = 0; value < c.colours.size(); ++value) {
        EXPECT_EQ(rgb_text(pixel_at(*picture, pixel_of(c.kind, static_cast<int>(value)), 0)),
                  rgb_text(c.colours[value]))
            << c.name << " pixel value " << value;
    }
}

const std::vector<uint32_t> SIXTEEN(std::begin(CGA_RGB), std::end(CGA_RGB));
const std::vector<uint32_t> MODE4_DEFAULT = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
const std::vector<uint32_t> BLACK_WHITE = {0x000000, 0xFFFFFF};
// Mode 15: value 1 normal, 4 intensified blinking (shown in its "on"
// phase), 5 intensified; 2 and 3 need plane 1, which is not enabled.
const std::vector<uint32_t> MONOCHROME = {0x000000, 0xAAAAAA, 0x000000, 0xAAAAAA, 0xFFFFFF, 0xFFFFFF};
// Value 2 sets plane 1 without plane 0 and still shows white, so here, unlike in mode 15, either
// plane lights the pixel.
const std::vector<uint32_t> MODE17 = {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

class ShownColours : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownColours, AfterTheBiosModeSet) {
    const ShownCase& c = GetParam();
    // The adapter is chosen before the mode, since the same mode number can give other colours on
    // another card: value 2 in mode 5 is red on the CGA and magenta on the EGA and VGA.
    machine_reset(c.adapter);
    ASSERT_EQ(bios_set_mode(c.mode), 1);
    expect_colours_shown(c);
}

// The function at the end makes the case name part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryModeOnEveryAdapter, ShownColours,
    ::testing::Values(
        ShownCase{"cga_mode4", CARD_CGA, 4, WRITE_CGA_2BPP, MODE4_DEFAULT},
        ShownCase{"ega_mode4", CARD_EGA, 4, WRITE_CGA_2BPP, MODE4_DEFAULT},
        ShownCase{"vga_mode4", CARD_VGA, 4, WRITE_CGA_2BPP, MODE4_DEFAULT},
        ShownCase{"cga_mode5_cyan_red_white", CARD_CGA, 5, WRITE_CGA_2BPP, {0x000000, 0x55FFFF, 0xFF5555, 0xFFFFFF}},
        ShownCase{"ega_mode5_like_mode4", CARD_EGA, 5, WRITE_CGA_2BPP, MODE4_DEFAULT},
        ShownCase{"vga_mode5_like_mode4", CARD_VGA, 5, WRITE_CGA_2BPP, MODE4_DEFAULT},
        ShownCase{"cga_mode6", CARD_CGA, 6, WRITE_CGA_1BPP, BLACK_WHITE},
        ShownCase{"ega_mode6", CARD_EGA, 6, WRITE_CGA_1BPP, BLACK_WHITE},
        ShownCase{"vga_mode6", CARD_VGA, 6, WRITE_CGA_1BPP, BLACK_WHITE},
        ShownCase{"ega_mode13", CARD_EGA, 13, WRITE_PLANES, SIXTEEN},
        ShownCase{"vga_mode13", CARD_VGA, 13, WRITE_PLANES, SIXTEEN},
        ShownCase{"ega_mode14", CARD_EGA, 14, WRITE_PLANES, SIXTEEN},
        ShownCase{"vga_mode14", CARD_VGA, 14, WRITE_PLANES, SIXTEEN},
        ShownCase{"ega_mode15", CARD_EGA, 15, WRITE_PLANES, MONOCHROME},
        ShownCase{"vga_mode15", CARD_VGA, 15, WRITE_PLANES, MONOCHROME},
        ShownCase{"ega_mode16", CARD_EGA, 16, WRITE_PLANES, SIXTEEN},
        ShownCase{"vga_mode16", CARD_VGA, 16, WRITE_PLANES, SIXTEEN},
        ShownCase{"vga_mode17", CARD_VGA, 17, WRITE_PLANES, MODE17},
        ShownCase{"vga_mode18", CARD_VGA, 18, WRITE_PLANES, SIXTEEN},
        ShownCase{"hercules", CARD_HERCULES, MODE_HERCULES_GRAPHICS, WRITE_HERCULES, BLACK_WHITE}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// The default 256-colour DAC, 6-bit RRGGBB, 8 entries a line.
constexpr const char DEFAULT_DAC_256[] =
    "000000 00002A 002A00 002A2A 2A0000 2A002A 2A1500 2A2A2A "
    "151515 15153F 153F15 153F3F 3F1515 3F153F 3F3F15 3F3F3F "
    "000000 050505 080808 0B0B0B 0E0E0E 111111 141414 181818 "
    "1C1C1C 202020 242424 282828 2D2D2D 323232 383838 3F3F3F "
    "00003F 10003F 1F003F 2F003F 3F003F 3F002F 3F001F 3F0010 "
    "3F0000 3F1000 3F1F00 3F2F00 3F3F00 2F3F00 1F3F00 103F00 "
    "003F00 003F10 003F1F 003F2F 003F3F 002F3F 001F3F 00103F "
    "1F1F3F 271F3F 2F1F3F 371F3F 3F1F3F 3F1F37 3F1F2F 3F1F27 "
    "3F1F1F 3F271F 3F2F1F 3F371F 3F3F1F 373F1F 2F3F1F 273F1F "
    "1F3F1F 1F3F27 1F3F2F 1F3F37 1F3F3F 1F373F 1F2F3F 1F273F "
    "2D2D3F 312D3F 362D3F 3A2D3F 3F2D3F 3F2D3A 3F2D36 3F2D31 "
    "3F2D2D 3F312D 3F362D 3F3A2D 3F3F2D 3A3F2D 363F2D 313F2D "
    "2D3F2D 2D3F31 2D3F36 2D3F3A 2D3F3F 2D3A3F 2D363F 2D313F "
    "00001C 07001C 0E001C 15001C 1C001C 1C0015 1C000E 1C0007 "
    "1C0000 1C0700 1C0E00 1C1500 1C1C00 151C00 0E1C00 071C00 "
    "001C00 001C07 001C0E 001C15 001C1C 00151C 000E1C 00071C "
    "0E0E1C 110E1C 150E1C 180E1C 1C0E1C 1C0E18 1C0E15 1C0E11 "
    "1C0E0E 1C110E 1C150E 1C180E 1C1C0E 181C0E 151C0E 111C0E "
    "0E1C0E 0E1C11 0E1C15 0E1C18 0E1C1C 0E181C 0E151C 0E111C "
    "14141C 16141C 18141C 1A141C 1C141C 1C141A 1C1418 1C1416 "
    "1C1414 1C1614 1C1814 1C1A14 1C1C14 1A1C14 181C14 161C14 "
    "141C14 141C16 141C18 141C1A 141C1C 141A1C 14181C 14161C "
    "000010 040010 080010 0C0010 100010 10000C 100008 100004 "
    "100000 100400 100800 100C00 101000 0C1000 081000 041000 "
    "001000 001004 001008 00100C 001010 000C10 000810 000410 "
    "080810 0A0810 0C0810 0E0810 100810 10080E 10080C 10080A "
    "100808 100A08 100C08 100E08 101008 0E1008 0C1008 0A1008 "
    "081008 08100A 08100C 08100E 081010 080E10 080C10 080A10 "
    "0B0B10 0C0B10 0D0B10 0F0B10 100B10 100B0F 100B0D 100B0C "
    "100B0B 100C0B 100D0B 100F0B 10100B 0F100B 0D100B 0C100B "
    "0B100B 0B100C 0B100D 0B100F 0B1010 0B0F10 0B0D10 0B0C10 "
    "000000 000000 000000 000000 000000 000000 000000 000000 ";

TEST(ShownColours, Mode19ShowsTheDefault256ColoursScaledTo8Bits) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(bios_set_mode(19), 1);
    for (int value = 0; value < 256; ++value) {
        write_value(WRITE_BYTE_PIXELS, value);
    }
    auto picture = rendered();
    for (int value = 0; value < 256; ++value) {
        // An entry takes seven characters, six digits and a space, so entry 20 starts at character
        // 140 and reads 0E0E0E. The space at the end of each line of the table keeps this spacing
        // across the joined strings.
        const uint32_t six_bits =
            static_cast<uint32_t>(std::stoul(std::string(DEFAULT_DAC_256 + value * 7, 6), nullptr, 16));
        uint32_t expected = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            const uint32_t component = (six_bits >> shift) & 0x3F;
            // Widens six bits to eight by repeating the top two bits at the bottom: 0x15 becomes
            // 0x55, 0x2A becomes 0xAA and 0x3F becomes 0xFF. A shift alone would stop at 0xFC,
            // short of full white.
            expected |= ((component << 2) | (component >> 4)) << shift;
        }
        EXPECT_EQ(rgb_text(pixel_at(*picture, value, 0)), rgb_text(expected)) << "pixel value " << value;
    }
}

// Interrupt 10h AH=0Bh BH=00h: the background colour. In modes 4 and 5
// all three adapters agree; in mode 6 the CGA changes the foreground while
// the EGA and VGA change the background and make pixel value 1 cyan.
TEST(ShownColours, TheBiosBackgroundCall) {
    // In mode 4 the call changes more than value 0. The other three colours lose their brightness,
    // 0x55FFFF becoming 0x00AAAA, because bit 4 of BL, the intensity bit, is clear.
    const ShownCase cases[] = {
        {"cga_mode4_blue", CARD_CGA, 4, WRITE_CGA_2BPP, {0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
        {"ega_mode4_blue", CARD_EGA, 4, WRITE_CGA_2BPP, {0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
        {"vga_mode4_blue", CARD_VGA, 4, WRITE_CGA_2BPP, {0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
        {"cga_mode6_foreground", CARD_CGA, 6, WRITE_CGA_1BPP, {0x000000, 0x0000AA}},
        {"ega_mode6_background", CARD_EGA, 6, WRITE_CGA_1BPP, {0x0000AA, 0x00AAAA}},
        {"vga_mode6_background", CARD_VGA, 6, WRITE_CGA_1BPP, {0x0000AA, 0x00AAAA}},
    };
    for (const ShownCase& c : cases) {
        // The mode is set anew for each case and before the call, because the call alters the
        // colours of the mode in force.
        machine_reset(c.adapter);
        ASSERT_EQ(bios_set_mode(c.mode), 1);
        // Zeroed first, so that the call gets defined values in the registers not set below.
        Int10Registers registers{};
        registers.ah = 0x0B;
        registers.bh = 0x00;
        registers.bl = 0x01;
        bios_int10(&registers);
        expect_colours_shown(c);
    }
}

} // namespace
