// render_screen against the facts of each adapter: where a pixel lives in
// video memory, and how its value becomes a colour through the CGA's
// registers, the EGA's palette codes and the VGA's palette registers and DAC.
// The registers are set directly, so each case shows one rule.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "monitor/render.h"
#include "pc/bios/bios.h"
#include "pc/bios/bios_data_area.h"
#include "pc/bios/power_on.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"
#include "tests/monitor/monitor_fixture.h"

using namespace pcximg::pc;

namespace {

// Power-on state of the adapter, then the mode number set by hand (no BIOS
// defaults: every register a case relies on is written by the case) and
// video memory cleared (it holds the start-up text screen).
void enter(CardKind adapter, int16_t mode) {
    machine_reset(adapter);
    the_machine.mode = mode;
    // Leftover bytes would add to the lit_pixels counts the cases check; each card's memory is
    // cleared whichever adapter is chosen.
    std::memset(the_machine.ega_vga.planes, 0, sizeof the_machine.ega_vga.planes);
    std::memset(the_machine.cga.memory, 0, sizeof the_machine.cga.memory);
    std::memset(the_machine.hercules.memory, 0, sizeof the_machine.hercules.memory);
    EgaVgaState& state = the_machine.ega_vga;
    // Neutral start for the colour path: pixel value n selects register n, which holds n; plane
    // enable 0x0F keeps all four pixel bits; colour select 0 adds no index bits; and the pel mask
    // 0xFF lets the whole DAC index through. A case then changes just the registers it is about.
    for (int i = 0; i < 16; ++i) {
        state.palette[i] = static_cast<uint8_t>(i);
    }
    state.colour_plane_enable = 0x0F;
    state.attribute_mode = 0x01;
    state.colour_select = 0x00;
    state.pel_mask = 0xFF;
}

// ---- where pixels are ----------------------------------------------------

struct MarkerCase {
    const char* name;
    CardKind adapter;
    int16_t mode;
    int width;
    int height;
    int x;
    int y;
};

// Sets pixel (x, y) to the mode's highest value, by the layout formulas.
void put_marker(const MarkerCase& c) {
    const uint32_t cga_bank = static_cast<uint32_t>((c.y & 1) * 0x2000 + (c.y >> 1) * 80);
    EgaVgaState& planes = the_machine.ega_vga;
    switch (c.mode) {
    case 4:
    case 5: {
        const uint32_t offset = cga_bank + static_cast<uint32_t>(c.x >> 2);
        // Four pixels to a byte, leftmost in the top two bits. For x = 5 the byte is 5 >> 2 = 1
        // and the shift 6 - 2 * 1 = 4, so 3 becomes 0x30.
        const uint8_t bits = static_cast<uint8_t>(3 << (6 - 2 * (c.x & 3)));
        if (c.adapter == CARD_CGA) {
            the_machine.cga.memory[offset] |= bits;
        } else {
            // On the EGA and VGA even addresses go to plane 0 and odd ones to plane 1, at the same
            // offset. Pixel (6, 7) lies at 0x2000 + 3 * 80 + 1 = 0x20F1, so its bits 0x0C go into
            // plane 1.
            planes.planes[offset & 1][offset] |= bits;
        }
        break;
    }
    case 6: {
        const uint32_t offset = cga_bank + static_cast<uint32_t>(c.x >> 3);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (c.x & 7));
        if (c.adapter == CARD_CGA) {
            the_machine.cga.memory[offset] |= bit;
        } else {
            // Mode 6 keeps every byte in plane 0, odd offsets included, unlike modes 4 and 5.
            planes.planes[0][offset] |= bit;
        }
        break;
    }
    case 19: {
        const uint32_t offset = static_cast<uint32_t>(c.y * 320 + c.x);
        // The low two address bits choose the plane, but the offset within it is not divided by 4.
        // Pixel (319, 199) has offset 199 * 320 + 319 = 63999 and so lands in plane 3 at 63999.
        planes.planes[offset & 3][offset] = 0xFF;
        break;
    }
    case MODE_HERCULES_GRAPHICS: {
        // Four banks of 8K, one for each value of y & 3, with 720 / 8 = 90 bytes a line. Pixel
        // (719, 347) gives 3 * 0x2000 + 86 * 90 + 89 = 0x7E95, still inside the first 32K page.
        const uint32_t offset = static_cast<uint32_t>((c.y & 3) * 0x2000 + (c.y >> 2) * 90 + (c.x >> 3));
        the_machine.hercules.memory[offset] |= static_cast<uint8_t>(0x80 >> (c.x & 7));
        break;
    }
    default: {
        const int bytes_per_line = c.mode == 13 ? 40 : 80;
        const uint32_t offset = static_cast<uint32_t>(c.y * bytes_per_line + (c.x >> 3));
        for (auto& plane : planes.planes) {
            plane[offset] |= static_cast<uint8_t>(0x80 >> (c.x & 7));
        }
    }
    }
}

void make_everything_but_zero_white() {
    // 0x08 is the bit that turns the picture on; 0x04 stays clear so that bit 0x20 of
    // colour_select chooses the palette. The CgaCase table shows both effects.
    the_machine.cga.mode_control = 0x2A;
    // Modes 4 and 5: black background, value 3 white; mode 6: white foreground.
    the_machine.cga.colour_select = the_machine.mode == 6 ? 0x3F : 0x30;
    the_machine.hercules.mode_control = 0x0A;
    the_machine.hercules.config = 0x01;
    EgaVgaState& state = the_machine.ega_vga;
    // 0x3F works on both cards: as an EGA code it is white in 200 and 350 lines, on the VGA it
    // leads to a DAC entry, and every entry but 0 is white. So any non-zero pixel value comes out
    // white.
    for (int i = 1; i < 16; ++i) {
        state.palette[i] = 0x3F;
    }
    state.palette[0] = 0x00;
    for (int i = 0; i < 256; ++i) {
        const uint8_t level = i == 0 ? 0x00 : 0x3F;
        state.dac[i][0] = state.dac[i][1] = state.dac[i][2] = level;
    }
}

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

class PixelPlace : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(PixelPlace, OneMarkedPixelShowsAtItsPlaceOnly) {
    const MarkerCase& c = GetParam();
    // Order matters: enter resets the registers and clears video memory, the colour set-up reads
    // the mode that enter stored, and the marker goes in last.
    enter(c.adapter, c.mode);
    make_everything_but_zero_white();
    put_marker(c);
    auto picture = rendered();
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    EXPECT_EQ(pixel_at(*picture, c.x, c.y), 0xFFFFFFu);
    EXPECT_EQ(lit_pixels(*picture), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLayout, PixelPlace,
    ::testing::Values(MarkerCase{"cga_mode4_odd_line", CARD_CGA, 4, 320, 200, 5, 3},
                      MarkerCase{"cga_mode4_last", CARD_CGA, 4, 320, 200, 319, 199},
                      MarkerCase{"cga_mode5_first", CARD_CGA, 5, 320, 200, 0, 0},
                      MarkerCase{"cga_mode6_last", CARD_CGA, 6, 640, 200, 639, 199},
                      MarkerCase{"cga_mode6_even_line", CARD_CGA, 6, 640, 200, 9, 100},
                      MarkerCase{"vga_mode4_odd_byte", CARD_VGA, 4, 320, 200, 6, 7},
                      MarkerCase{"vga_mode4_even_byte", CARD_VGA, 4, 320, 200, 318, 198},
                      MarkerCase{"ega_mode5_odd_byte", CARD_EGA, 5, 320, 200, 13, 1},
                      MarkerCase{"ega_mode6_last", CARD_EGA, 6, 640, 200, 639, 199},
                      MarkerCase{"ega_mode13_40_bytes_a_line", CARD_EGA, 13, 320, 200, 319, 199},
                      MarkerCase{"vga_mode13_second_line", CARD_VGA, 13, 320, 200, 0, 1},
                      MarkerCase{"ega_mode14_last", CARD_EGA, 14, 640, 200, 639, 199},
                      MarkerCase{"ega_mode16_last", CARD_EGA, 16, 640, 350, 639, 349},
                      MarkerCase{"vga_mode17_last", CARD_VGA, 17, 640, 480, 639, 479},
                      MarkerCase{"vga_mode18_middle", CARD_VGA, 18, 640, 480, 321, 240},
                      MarkerCase{"vga_mode19_plane_1", CARD_VGA, 19, 320, 200, 1, 0},
                      MarkerCase{"vga_mode19_last", CARD_VGA, 19, 320, 200, 319, 199},
                      MarkerCase{"hercules_bank_3", CARD_HERCULES, MODE_HERCULES_GRAPHICS, 720, 348, 17, 3},
                      MarkerCase{"hercules_last", CARD_HERCULES, MODE_HERCULES_GRAPHICS, 720, 348, 719, 347}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(PixelPlace, TextModesShowNoPicture) {
    const struct {
        CardKind adapter;
        int16_t mode;
    } cases[] = {{CARD_VGA, MODE_COLOUR_TEXT},
                 {CARD_EGA, MODE_COLOUR_TEXT},
                 {CARD_CGA, MODE_COLOUR_TEXT},
                 {CARD_HERCULES, MODE_MONO_TEXT},
                 {CARD_VGA, MODE_MONO_TEXT}};
    for (const auto& c : cases) {
        machine_reset(c.adapter);
        the_machine.mode = c.mode;
        auto picture = new_picture();
        EXPECT_EQ(render_screen(picture.get()), 0) << "adapter " << c.adapter << " mode " << c.mode;
    }
}

TEST(PixelPlace, PlanarModesShowThePageTheBiosStarts) {
    enter(CARD_EGA, 14);
    make_everything_but_zero_white();
    const uint32_t second_page = 0x4000;
    // The BIOS data area keeps the start of the shown page as a word at 0x4E, low byte first:
    // 0x4000 goes in as 0x00, 0x40.
    the_machine.memory[BDA_SEGMENT * 16 + 0x4E] = second_page & 0xFF;
    the_machine.memory[BDA_SEGMENT * 16 + 0x4F] = second_page >> 8;
    // If this page were drawn its 0xFF would light eight pixels, so a count of one tells the two
    // pages apart.
    the_machine.ega_vga.planes[0][0] = 0xFF;           // first page, not shown
    the_machine.ega_vga.planes[0][second_page] = 0x80; // second page, top left
    auto picture = rendered();
    EXPECT_EQ(pixel_at(*picture, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(lit_pixels(*picture), 1);
}

// ---- the CGA card --------------------------------------------------------

struct CgaCase {
    const char* name;
    int16_t mode;
    uint8_t mode_control;  // 3D8h
    uint8_t colour_select; // 3D9h
    uint32_t colours[4];   // pixel values 0-3 (mode 6: 0-1)
};

void PrintTo(const CgaCase& c, std::ostream* out) { *out << c.name; }

class CgaColours : public ::testing::TestWithParam<CgaCase> {};

TEST_P(CgaColours, PixelValuesShowTheRegistersColours) {
    const CgaCase& c = GetParam();
    enter(CARD_CGA, c.mode);
    the_machine.cga.mode_control = c.mode_control;
    the_machine.cga.colour_select = c.colour_select;
    const int values = c.mode == 6 ? 2 : 4;
    const int pixels_per_byte = c.mode == 6 ? 8 : 4;
    for (int value = 0; value < values; ++value) {
        // Byte `value` of an even line and of an odd line holds only that value.
        const uint8_t byte = c.mode == 6 ? (value ? 0xFF : 0x00) : static_cast<uint8_t>(value * 0x55);
        the_machine.cga.memory[value] = byte;
        the_machine.cga.memory[0x2000 + value] = byte;
    }
    auto picture = rendered();
    for (int value = 0; value < values; ++value) {
        for (int y = 0; y < 2; ++y) {
            for (int i = 0; i < pixels_per_byte; ++i) {
                EXPECT_EQ(rgb_text(pixel_at(*picture, value * pixels_per_byte + i, y)), rgb_text(c.colours[value]))
                    << "pixel value " << value << " line " << y;
            }
        }
    }
}

// In modes 4 and 5 the low four bits of colour_select are the background, 0x10 makes values 1 to 3
// bright and 0x20 picks cyan, magenta and white over green, red and brown; 0x04 in mode_control
// overrides that choice with cyan, red and white. So 0x2A with 0x21 gives a blue background and
// dim cyan, magenta and white. In mode 6 the low four bits are the foreground: 0x1C gives colour
// 12, bright red, and the 0x10 in it changes nothing. With 0x08 of mode_control clear the picture
// is black.
INSTANTIATE_TEST_SUITE_P(
    Registers, CgaColours,
    ::testing::Values(CgaCase{"mode4_bios_default", 4, 0x2A, 0x30, {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
                      CgaCase{"palette0_dim", 4, 0x2A, 0x00, {0x000000, 0x00AA00, 0xAA0000, 0xAA5500}},
                      CgaCase{"palette0_bright", 4, 0x2A, 0x10, {0x000000, 0x55FF55, 0xFF5555, 0xFFFF55}},
                      CgaCase{"palette1_dim_blue_background", 4, 0x2A, 0x21, {0x0000AA, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
                      CgaCase{"background_brown", 4, 0x2A, 0x06, {0xAA5500, 0x00AA00, 0xAA0000, 0xAA5500}},
                      CgaCase{"background_bright_yellow", 4, 0x2A, 0x3E, {0xFFFF55, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
                      CgaCase{"mode5_bios_default", 5, 0x2E, 0x30, {0x000000, 0x55FFFF, 0xFF5555, 0xFFFFFF}},
                      CgaCase{"mode5_dim", 5, 0x2E, 0x00, {0x000000, 0x00AAAA, 0xAA0000, 0xAAAAAA}},
                      CgaCase{"mode5_ignores_palette_bit", 5, 0x2E, 0x20, {0x000000, 0x00AAAA, 0xAA0000, 0xAAAAAA}},
                      CgaCase{
                          "burst_bit_decides_not_mode_number", 4, 0x2E, 0x21, {0x0000AA, 0x00AAAA, 0xAA0000, 0xAAAAAA}},
                      CgaCase{"mode5_burst_bit_cleared", 5, 0x2A, 0x20, {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
                      CgaCase{"video_disabled", 4, 0x22, 0x3F, {0x000000, 0x000000, 0x000000, 0x000000}},
                      CgaCase{"mode6_bios_default", 6, 0x1E, 0x3F, {0x000000, 0xFFFFFF}},
                      CgaCase{"mode6_red_foreground", 6, 0x1E, 0x04, {0x000000, 0xAA0000}},
                      CgaCase{"mode6_intensity_bit_ignored", 6, 0x1E, 0x1C, {0x000000, 0xFF5555}},
                      CgaCase{"mode6_brown_foreground", 6, 0x1E, 0x26, {0x000000, 0xAA5500}}),
    [](const ::testing::TestParamInfo<CgaCase>& info) { return std::string(info.param.name); });

// ---- the EGA's palette codes ---------------------------------------------

// The colour of pixel value 1 when palette register 1 holds `code`.
uint32_t ega_colour_of_code(int16_t mode, uint8_t code) {
    enter(CARD_EGA, mode);
    the_machine.ega_vga.palette[1] = code;
    if (mode >= 13) {
        the_machine.ega_vga.planes[0][0] = 0x80;
    } else if (mode == 6) {
        the_machine.ega_vga.planes[0][0] = 0x80;
    } else {
        // Modes 4 and 5 take two bits a pixel: 0x40 is 01 00 00 00, where 0x80 would be value 2.
        the_machine.ega_vga.planes[0][0] = 0x40; // leftmost pixel value 1
    }
    auto picture = rendered();
    return pixel_at(*picture, 0, 0);
}

TEST(EgaColours, EveryCodeIn350LinesIsRgbRgb) {
    for (int code = 0; code < 64; ++code) {
        // The primary bit adds 0xAA and the secondary 0x55, so each component is 0x00, 0x55, 0xAA
        // or 0xFF. Code 0x14 sets bits 4 and 2: red 0xAA, green 0x55, blue 0, which is AA5500.
        auto component = [code](int primary, int secondary) {
            return ((code >> primary) & 1) * 0xAAu + ((code >> secondary) & 1) * 0x55u;
        };
        const uint32_t expected = (component(2, 5) << 16) | (component(1, 4) << 8) | component(0, 3);
        EXPECT_EQ(rgb_text(ega_colour_of_code(16, static_cast<uint8_t>(code))), rgb_text(expected)) << "code " << code;
    }
}

TEST(EgaColours, NamedCodesIn350Lines) {
    const struct {
        uint8_t code;
        uint32_t colour;
    } cases[] = {{0x14, 0xAA5500}, {0x12, 0x00FF00}, {0x13, 0x00FFAA}, {0x38, 0x555555},
                 {0x07, 0xAAAAAA}, {0x3F, 0xFFFFFF}, {0x08, 0x000055}, {0x00, 0x000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(rgb_text(ega_colour_of_code(16, c.code)), rgb_text(c.colour)) << "code " << int{c.code};
    }
}

TEST(EgaColours, EveryCodeIn200LinesIsACgaColour) {
    for (const int16_t mode : {4, 5, 6, 13, 14}) {
        for (int code = 0; code < 64; ++code) {
            // In 200 lines bits 0 to 2 give the colour and bit 4 the intensity; bits 3 and 5
            // change nothing. Code 0x14 becomes 4 + 8 = 12, and both 0x06 and 0x26 become 6,
            // brown.
            const int cga = (code & 0x07) | ((code & 0x10) ? 8 : 0);
            EXPECT_EQ(rgb_text(ega_colour_of_code(mode, static_cast<uint8_t>(code))), rgb_text(CGA_RGB[cga]))
                << "mode " << mode << " code " << code;
        }
    }
    EXPECT_EQ(rgb_text(ega_colour_of_code(14, 0x14)), "FF5555"); // red with intensity, not brown
    EXPECT_EQ(rgb_text(ega_colour_of_code(14, 0x06)), "AA5500"); // the brown rule
}

TEST(EgaColours, Mode15OnTheMonochromeMonitor) {
    // Bit 3 adds 0xAA to the grey and bit 4 adds 0x55; 0x07 shows that bits 0 to 2 have no effect.
    const struct {
        uint8_t code;
        uint32_t colour;
    } cases[] = {{0x00, 0x000000}, {0x08, 0xAAAAAA}, {0x18, 0xFFFFFF}, {0x10, 0x555555}, {0x07, 0x000000}};
    for (const auto& c : cases) {
        EXPECT_EQ(rgb_text(ega_colour_of_code(15, c.code)), rgb_text(c.colour)) << "code " << int{c.code};
    }
}

TEST(EgaColours, ColourPlaneEnableMasksThePixelValue) {
    enter(CARD_EGA, 15);
    EgaVgaState& state = the_machine.ega_vga;
    state.colour_plane_enable = 0x05;
    // With the mask 0x05 the values 0 to 7 become 0, 1, 0, 1, 4, 5, 4, 5. Registers 2, 3, 6 and 7
    // hold 0, so an unmasked pixel 3 would be black instead of AAAAAA.
    const uint8_t palette[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                 0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
    std::memcpy(state.palette, palette, sizeof palette);
    // Pixels 0-7 of line 0 take the values 0-7 from planes 0, 1 and 2.
    state.planes[0][0] = 0x55;
    state.planes[1][0] = 0x33;
    state.planes[2][0] = 0x0F;
    auto picture = rendered();
    const uint32_t expected[8] = {0x000000, 0xAAAAAA, 0x000000, 0xAAAAAA, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(rgb_text(pixel_at(*picture, x, 0)), rgb_text(expected[x])) << "pixel value " << x;
    }
}

// ---- the VGA's palette registers and DAC ----------------------------------

uint8_t scaled(uint8_t six_bits) { return static_cast<uint8_t>((six_bits << 2) | (six_bits >> 4)); }

// Gives every DAC entry its own colour: red = index bits 7-2, green = bits 1-0.
void distinct_dac() {
    // Both parts fit the DAC's six bits: i >> 2 is at most 63 and (i & 3) << 4 at most 48. No two
    // entries are equal, so a colour identifies its index.
    for (int i = 0; i < 256; ++i) {
        the_machine.ega_vga.dac[i][0] = static_cast<uint8_t>(i >> 2);
        the_machine.ega_vga.dac[i][1] = static_cast<uint8_t>((i & 3) << 4);
        the_machine.ega_vga.dac[i][2] = 0;
    }
}

uint32_t distinct_dac_colour(int index) {
    return (uint32_t{scaled(static_cast<uint8_t>(index >> 2))} << 16) |
           (uint32_t{scaled(static_cast<uint8_t>((index & 3) << 4))} << 8);
}

TEST(VgaColours, DacComponentsScaleByBitReplication) {
    // Six bits become eight by repeating the top two at the bottom: 0x20 gives 0x80 | 0x02 = 0x82,
    // and 0x3F reaches the full 0xFF.
    const struct {
        uint8_t dac;
        uint8_t shown;
    } cases[] = {{0x00, 0x00}, {0x01, 0x04}, {0x0F, 0x3C}, {0x10, 0x41}, {0x15, 0x55},
                 {0x20, 0x82}, {0x2A, 0xAA}, {0x30, 0xC3}, {0x3F, 0xFF}};
    for (const auto& c : cases) {
        enter(CARD_VGA, 18);
        the_machine.ega_vga.palette[1] = 0x07;
        the_machine.ega_vga.dac[7][0] = c.dac;
        the_machine.ega_vga.dac[7][1] = 0x3F;
        the_machine.ega_vga.dac[7][2] = 0x00;
        the_machine.ega_vga.planes[0][0] = 0x80;
        auto picture = rendered();
        const uint32_t expected = (uint32_t{c.shown} << 16) | 0xFF00u;
        EXPECT_EQ(rgb_text(pixel_at(*picture, 0, 0)), rgb_text(expected)) << "DAC value " << int{c.dac};
    }
}

TEST(VgaColours, PaletteRegisterChoosesTheDacEntry) {
    const struct {
        const char* name;
        uint8_t palette;
        uint8_t attribute_mode;
        uint8_t colour_select;
        uint8_t pel_mask;
        uint8_t colour_plane_enable;
        // Register 0x25 with colour select 0x0C gives 0xC0 | 0x25 = 0xE5, and a pel mask of 0x0F
        // cuts that to 0x05. With bit 7 of attribute_mode set the register supplies its low four
        // bits alone: 0x3A and 0x0E give 0x0A, 0x20 and 0xC0, together 0xEA. With no planes
        // enabled pixel 15 becomes 0 and register 0, left at 0 by enter, is used.
        int dac_index;
    } cases[] = {
        {"palette_value_is_the_index", 0x25, 0x01, 0x00, 0xFF, 0x0F, 0x25},
        {"colour_select_bits_3_2_give_bits_7_6", 0x25, 0x01, 0x0C, 0xFF, 0x0F, 0xE5},
        {"mode_control_bit_7_takes_bits_5_4_from_colour_select", 0x25, 0x81, 0x01, 0xFF, 0x0F, 0x15},
        {"both_colour_select_fields", 0x3A, 0x81, 0x0E, 0xFF, 0x0F, 0xEA},
        {"pel_mask", 0x25, 0x01, 0x0C, 0x0F, 0x0F, 0x05},
        {"colour_plane_enable_masks_the_pixel", 0x25, 0x01, 0x00, 0xFF, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        enter(CARD_VGA, 18);
        distinct_dac();
        EgaVgaState& state = the_machine.ega_vga;
        state.palette[15] = c.palette;
        state.attribute_mode = c.attribute_mode;
        state.colour_select = c.colour_select;
        state.pel_mask = c.pel_mask;
        state.colour_plane_enable = c.colour_plane_enable;
        for (auto& plane : state.planes) {
            plane[0] = 0x80; // pixel value 15
        }
        auto picture = rendered();
        EXPECT_EQ(rgb_text(pixel_at(*picture, 0, 0)), rgb_text(distinct_dac_colour(c.dac_index))) << c.name;
    }
}

// Palette registers at the identity, as every mode set leaves them: the byte is the DAC index.
TEST(VgaColours, Mode19ShowsEachByteThroughItsDacEntry) {
    enter(CARD_VGA, 19);
    distinct_dac();
    for (uint32_t x = 0; x < 256; ++x) {
        the_machine.ega_vga.planes[x & 3][x] = static_cast<uint8_t>(x);
    }
    auto picture = rendered();
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(rgb_text(pixel_at(*picture, x, 0)), rgb_text(distinct_dac_colour(x))) << "byte " << x;
    }
}

// After int 10h AH=0Bh BH=0 BL=1 (background blue, colour set 1) the BIOS
// holds registers 0-3 at 01, 03, 05, 07; the attribute controller maps both
// halves of a mode-19 byte through them and joins their low four bits.
TEST(VgaColours, Mode19SendsEachHalfOfTheByteThroughThePaletteRegisters) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(bios_set_mode(19), 1);
    memory_write_byte(far_pointer(BDA_SEGMENT, 0x66), 0x30); // colour select as the text mode left it
    Int10Registers call{};
    call.ah = 0x0B;
    call.bl = 0x01;
    bios_int10(&call);
    EgaVgaState& state = the_machine.ega_vga;
    // The expected indexes below are worked out from these values, so the test stops if the BIOS
    // left others.
    ASSERT_EQ(state.palette[0], 0x01);
    ASSERT_EQ(state.palette[3], 0x07);
    state.palette[0x0A] = 0x3C; // bits 5-4 of a register do not reach the index
    distinct_dac();
    // Each half picks a register, and its low four bits form that half of the index. Byte 0x32:
    // register 3 holds 0x07 and register 2 holds 0x05, giving 0x75. Byte 0xA0: register 0x0A holds
    // 0x3C, of which 0x0C counts, and register 0 holds 0x01, giving 0xC1.
    const struct {
        uint8_t byte;
        int dac_index;
    } cases[] = {{0x00, 0x11}, {0x01, 0x13}, {0x02, 0x15}, {0x03, 0x17}, {0x10, 0x31},
                 {0x32, 0x75}, {0x44, 0x44}, {0xA0, 0xC1}, {0x0A, 0x1C}, {0xFF, 0xFF}};
    for (uint32_t x = 0; x < std::size(cases); ++x) {
        state.planes[x & 3][x] = cases[x].byte;
    }
    auto picture = rendered();
    for (uint32_t x = 0; x < std::size(cases); ++x) {
        EXPECT_EQ(rgb_text(pixel_at(*picture, static_cast<int>(x), 0)),
                  rgb_text(distinct_dac_colour(cases[x].dac_index)))
            << "byte " << int{cases[x].byte};
    }
}

TEST(VgaColours, ModesFourToSixGoThroughThePaletteRegisters) {
    enter(CARD_VGA, 4);
    distinct_dac();
    EgaVgaState& state = the_machine.ega_vga;
    // None of these equals its own position, so a pixel value used directly as DAC index would
    // show the wrong colour. Value 0 is no exception: it goes to entry 0x30, not to black.
    const uint8_t registers[4] = {0x30, 0x13, 0x15, 0x17};
    std::memcpy(state.palette, registers, sizeof registers);
    state.colour_plane_enable = 0x03;
    state.planes[0][0] = 0x1B; // values 0, 1, 2, 3
    auto picture = rendered();
    for (int value = 0; value < 4; ++value) {
        EXPECT_EQ(rgb_text(pixel_at(*picture, value, 0)), rgb_text(distinct_dac_colour(registers[value])))
            << "pixel value " << value;
    }
}

// ---- the Hercules card ---------------------------------------------------

TEST(HerculesPages, TheModeControlPageIsShown) {
    // 0x80 in mode_control asks for the page at 0x8000, but that page is shown just when config
    // has 0x02 as well; with 0x8A and 0x01 page 0 stays. 0x08 turns the picture on, so 0x02 alone
    // gives black.
    const struct {
        const char* name;
        uint8_t mode_control;
        uint8_t config;
        uint8_t first_byte; // of line 0 as shown
    } cases[] = {
        {"page_0", 0x0A, 0x03, 0xF0},
        {"page_1", 0x8A, 0x03, 0x0F},
        {"page_1_not_mapped_shows_page_0", 0x8A, 0x01, 0xF0},
        {"video_disabled", 0x02, 0x03, 0x00},
    };
    for (const auto& c : cases) {
        enter(CARD_HERCULES, MODE_HERCULES_GRAPHICS);
        the_machine.hercules.mode_control = c.mode_control;
        the_machine.hercules.config = c.config;
        the_machine.hercules.memory[0x0000] = 0xF0;
        the_machine.hercules.memory[0x8000] = 0x0F;
        auto picture = rendered();
        for (int x = 0; x < 8; ++x) {
            const uint32_t expected = (c.first_byte >> (7 - x)) & 1 ? 0xFFFFFF : 0x000000;
            EXPECT_EQ(rgb_text(pixel_at(*picture, x, 0)), rgb_text(expected)) << c.name << " pixel " << x;
        }
        EXPECT_EQ(lit_pixels(*picture), c.first_byte ? 4 : 0) << c.name;
    }
}

} // namespace
