// Values from the IBM PC, EGA and VGA BIOS parameter tables (graphics
// modes) and the usual settings of the text modes and the Hercules card.
#include "pc/video/mode_table.h"

namespace pcximg::pc {

namespace {

// Palette registers 0-15 after a mode set, identical in the IBM EGA and VGA BIOS.
// 350-line text and modes 16 and 18: the EGA's 16 colours as rgbRGB codes.
constexpr uint8_t PALETTE_RGBRGB[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Modes 4 and 5: registers 1-3 give the CGA's default palette 1 with intensity.
constexpr uint8_t PALETTE_CGA_4[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                       0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Mode 6's palette. That row enables plane 0 alone (colour_plane_enable 01h), so a pixel can only
// select register 0 or 1: a clear bit gives 00h, black, and a set bit gives 17h. In the 200-line
// code 17h is red, green and blue (bits 0-2) plus intensity (bit 4), which makes bright white; 07h
// would lack the intensity. Registers 2-15 repeat 17h, so every non-zero index shows the same
// foreground even if more planes are enabled later.
constexpr uint8_t PALETTE_CGA_2[16] = {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
                                       0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17};
// Modes 13 and 14: bit 4 is the intensity in 200-line modes.
constexpr uint8_t PALETTE_200_LINE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Mode 15: 08h normal, 18h intensified (planes 0 and 2 only).
constexpr uint8_t PALETTE_MONO[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                      0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
// Mode 17's palette. Its row sets both map_mask and colour_plane_enable to 0Fh, so a plain CPU
// write puts the same bit into all four planes and a lit pixel arrives as index 15, not 1. A
// program that narrows the map mask to plane 0 produces index 1 instead. Filling registers 1-15
// with one value makes both cases, and every mixture between them, the same white. 3Fh sets all
// six rgbRGB bits, the form that DAC_EGA goes with in this table, where mode 6 needs 17h with
// DAC_CGA.
constexpr uint8_t PALETTE_TWO_COLOUR[16] = {0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                            0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
// Mode 19's palette. Each half of a pixel byte passes through these registers on its way to the
// DAC, so register n must hold n for the byte to come out unchanged: A7h splits into Ah and 7h,
// both map to themselves, and DAC entry A7h is chosen. With PALETTE_RGBRGB here, the half 6h would
// become 14h and the pixel would pick another entry. Like the other palettes it must have 16
// values, because a row keeps only a pointer and the length is lost.
constexpr uint8_t PALETTE_IDENTITY[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                          0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// Fields a row leaves out are 0: modes above 7 keep no 3x8h/3D9h values,
// and the text mode and graphics mode of the Hercules card have no EGA/VGA
// registers.
// clang-format off
constexpr ModeSetup MODE_TABLE[] = {
    // Colour text, 80 x 25: 400 lines on a VGA, 350 on an EGA with an enhanced colour display.
    {.mode = MODE_COLOUR_TEXT, .adapters = ON_VGA | ON_CGA, .window = WINDOW_B800_32K,
     .layout = PIXELS_TEXT,
     .columns = 80, .rows = 25, .character_height = 16, .page_length = 0x1000, .cga_page_length = 0x1000,
     .crtc_port = CRTC_PORT_COLOUR, .mode_control = 0x29, .colour_select = 0x30,
     .clocking_mode = 0x00, .ega_clocking_mode = 0x00, .map_mask = 0x03, .memory_mode = 0x02,
     .graphics_mode = 0x10, .graphics_misc = 0x0E, .colour_dont_care = 0x00, .ega_colour_dont_care = 0x00,
     .misc_output = 0x67, .ega_misc_output = 0x67,
     .palette = PALETTE_RGBRGB, .attribute_mode = 0x0C, .colour_plane_enable = 0x0F, .dac = DAC_EGA,
     .colours = 16, .pages = 8, .scan_line_code = 2},
    {.mode = MODE_COLOUR_TEXT, .adapters = ON_EGA, .window = WINDOW_B800_32K,
     .layout = PIXELS_TEXT,
     .columns = 80, .rows = 25, .character_height = 14, .page_length = 0x1000, .cga_page_length = 0x1000,
     .crtc_port = CRTC_PORT_COLOUR, .mode_control = 0x29, .colour_select = 0x30,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x03, .memory_mode = 0x02,
     .graphics_mode = 0x10, .graphics_misc = 0x0E, .colour_dont_care = 0x00, .ega_colour_dont_care = 0x00,
     .misc_output = 0xA7, .ega_misc_output = 0xA7,
     .palette = PALETTE_RGBRGB, .attribute_mode = 0x08, .colour_plane_enable = 0x0F, .dac = DAC_EGA,
     .colours = 16, .pages = 8, .scan_line_code = 1},
    // Monochrome text of the Hercules card (its BIOS is the PC's, which knows only mode 7).
    {.mode = MODE_MONO_TEXT, .adapters = ON_HERCULES, .window = WINDOW_B000_32K,
     .layout = PIXELS_TEXT,
     .columns = 80, .rows = 25, .character_height = 14, .page_length = 0x1000, .cga_page_length = 0x1000,
     .crtc_port = CRTC_PORT_MONO, .mode_control = 0x29, .colour_select = 0x30,
     .dac = DAC_MONO,
     .colours = 0, .pages = 1, .scan_line_code = 1},
    {.mode = 4, .adapters = ON_VGA | ON_EGA | ON_CGA, .window = WINDOW_B800_32K,
     .layout = PIXELS_CGA_2BPP, .width = 320, .height = 200, .bytes_per_line = 80,
     .ega_monitor = EGA_MONITOR_200_LINES,
     .columns = 40, .rows = 25, .character_height = 8, .page_length = 0x4000, .cga_page_length = 0x4000,
     .crtc_port = CRTC_PORT_COLOUR, .mode_control = 0x2A, .colour_select = 0x30,
     .clocking_mode = 0x09, .ega_clocking_mode = 0x0B, .map_mask = 0x03, .memory_mode = 0x02,
     .graphics_mode = 0x30, .graphics_misc = 0x0F, .colour_dont_care = 0x00, .ega_colour_dont_care = 0x00,
     .misc_output = 0x63, .ega_misc_output = 0x23,
     .palette = PALETTE_CGA_4, .attribute_mode = 0x01, .colour_plane_enable = 0x03, .dac = DAC_CGA,
     .colours = 4, .pages = 1, .scan_line_code = 0},
    {.mode = 5, .adapters = ON_VGA | ON_EGA | ON_CGA, .window = WINDOW_B800_32K,
     .layout = PIXELS_CGA_2BPP, .width = 320, .height = 200, .bytes_per_line = 80,
     .ega_monitor = EGA_MONITOR_200_LINES,
     .columns = 40, .rows = 25, .character_height = 8, .page_length = 0x4000, .cga_page_length = 0x4000,
     .crtc_port = CRTC_PORT_COLOUR, .mode_control = 0x2E, .colour_select = 0x30,
     .clocking_mode = 0x09, .ega_clocking_mode = 0x0B, .map_mask = 0x03, .memory_mode = 0x02,
     .graphics_mode = 0x30, .graphics_misc = 0x0F, .colour_dont_care = 0x00, .ega_colour_dont_care = 0x00,
     .misc_output = 0x63, .ega_misc_output = 0x23,
     .palette = PALETTE_CGA_4, .attribute_mode = 0x01, .colour_plane_enable = 0x03, .dac = DAC_CGA,
     .colours = 4, .pages = 1, .scan_line_code = 0},
    {.mode = 6, .adapters = ON_VGA | ON_EGA | ON_CGA, .window = WINDOW_B800_32K,
     .layout = PIXELS_CGA_1BPP, .width = 640, .height = 200, .bytes_per_line = 80,
     .ega_monitor = EGA_MONITOR_200_LINES,
     .columns = 80, .rows = 25, .character_height = 8, .page_length = 0x4000, .cga_page_length = 0x4000,
     .crtc_port = CRTC_PORT_COLOUR, .mode_control = 0x1E, .colour_select = 0x3F,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x01, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x0D, .colour_dont_care = 0x00, .ega_colour_dont_care = 0x00,
     .misc_output = 0x63, .ega_misc_output = 0x23,
     .palette = PALETTE_CGA_2, .attribute_mode = 0x01, .colour_plane_enable = 0x01, .dac = DAC_CGA,
     .colours = 2, .pages = 1, .scan_line_code = 0},
    {.mode = 13, .adapters = ON_VGA | ON_EGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_PLANAR, .width = 320, .height = 200, .bytes_per_line = 40,
     .ega_monitor = EGA_MONITOR_200_LINES,
     .columns = 40, .rows = 25, .character_height = 8, .page_length = 0x2000,
     .crtc_port = CRTC_PORT_COLOUR,
     .clocking_mode = 0x09, .ega_clocking_mode = 0x0B, .map_mask = 0x0F, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x05, .colour_dont_care = 0x0F, .ega_colour_dont_care = 0x0F,
     .misc_output = 0x63, .ega_misc_output = 0x23,
     .palette = PALETTE_200_LINE, .attribute_mode = 0x01, .colour_plane_enable = 0x0F, .dac = DAC_CGA,
     .colours = 16, .pages = 8, .scan_line_code = 0},
    {.mode = 14, .adapters = ON_VGA | ON_EGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_PLANAR, .width = 640, .height = 200, .bytes_per_line = 80,
     .ega_monitor = EGA_MONITOR_200_LINES,
     .columns = 80, .rows = 25, .character_height = 8, .page_length = 0x4000,
     .crtc_port = CRTC_PORT_COLOUR,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x0F, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x05, .colour_dont_care = 0x0F, .ega_colour_dont_care = 0x0F,
     .misc_output = 0x63, .ega_misc_output = 0x23,
     .palette = PALETTE_200_LINE, .attribute_mode = 0x01, .colour_plane_enable = 0x0F, .dac = DAC_CGA,
     .colours = 16, .pages = 4, .scan_line_code = 0},
    {.mode = 15, .adapters = ON_VGA | ON_EGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_PLANAR, .width = 640, .height = 350, .bytes_per_line = 80,
     .ega_monitor = EGA_MONITOR_MONO,
     .columns = 80, .rows = 25, .character_height = 14, .page_length = 0x8000,
     .crtc_port = CRTC_PORT_MONO,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x0F, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x05, .colour_dont_care = 0x05, .ega_colour_dont_care = 0x0F,
     .misc_output = 0xA2, .ega_misc_output = 0xA2,
     .palette = PALETTE_MONO, .attribute_mode = 0x0B, .colour_plane_enable = 0x05, .dac = DAC_MONO,
     .colours = 0, .pages = 2, .scan_line_code = 1},
    {.mode = 16, .adapters = ON_VGA | ON_EGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_PLANAR, .width = 640, .height = 350, .bytes_per_line = 80,
     .ega_monitor = EGA_MONITOR_350_LINES,
     .columns = 80, .rows = 25, .character_height = 14, .page_length = 0x8000,
     .crtc_port = CRTC_PORT_COLOUR,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x0F, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x05, .colour_dont_care = 0x0F, .ega_colour_dont_care = 0x0F,
     .misc_output = 0xA3, .ega_misc_output = 0xA7,
     .palette = PALETTE_RGBRGB, .attribute_mode = 0x01, .colour_plane_enable = 0x0F, .dac = DAC_EGA,
     .colours = 16, .pages = 2, .scan_line_code = 1},
    {.mode = 17, .adapters = ON_VGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_PLANAR, .width = 640, .height = 480, .bytes_per_line = 80,
     .columns = 80, .rows = 30, .character_height = 16, .page_length = 0xA000,
     .crtc_port = CRTC_PORT_COLOUR,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x0F, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x05, .colour_dont_care = 0x01, .ega_colour_dont_care = 0x01,
     .misc_output = 0xE3, .ega_misc_output = 0xE3,
     .palette = PALETTE_TWO_COLOUR, .attribute_mode = 0x01, .colour_plane_enable = 0x0F, .dac = DAC_EGA,
     .colours = 2, .pages = 1, .scan_line_code = 3},
    {.mode = 18, .adapters = ON_VGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_PLANAR, .width = 640, .height = 480, .bytes_per_line = 80,
     .columns = 80, .rows = 30, .character_height = 16, .page_length = 0xA000,
     .crtc_port = CRTC_PORT_COLOUR,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x0F, .memory_mode = 0x06,
     .graphics_mode = 0x00, .graphics_misc = 0x05, .colour_dont_care = 0x0F, .ega_colour_dont_care = 0x0F,
     .misc_output = 0xE3, .ega_misc_output = 0xE3,
     .palette = PALETTE_RGBRGB, .attribute_mode = 0x01, .colour_plane_enable = 0x0F, .dac = DAC_EGA,
     .colours = 16, .pages = 1, .scan_line_code = 3},
    {.mode = MODE_VGA256, .adapters = ON_VGA, .window = WINDOW_A000_64K,
     .layout = PIXELS_CHAIN_4, .width = 320, .height = 200, .bytes_per_line = 320,
     .columns = 40, .rows = 25, .character_height = 8, .page_length = 0x2000,
     .crtc_port = CRTC_PORT_COLOUR,
     .clocking_mode = 0x01, .ega_clocking_mode = 0x01, .map_mask = 0x0F, .memory_mode = 0x0E,
     .graphics_mode = 0x40, .graphics_misc = 0x05, .colour_dont_care = 0x0F, .ega_colour_dont_care = 0x0F,
     .misc_output = 0x63, .ega_misc_output = 0x63,
     .palette = PALETTE_IDENTITY, .attribute_mode = 0x41, .colour_plane_enable = 0x0F, .dac = DAC_256,
     .colours = 256, .pages = 1, .scan_line_code = 0},
    // Hercules 720 x 348 graphics: no BIOS mode, set up through the card's ports.
    {.mode = MODE_HERCULES_GRAPHICS, .adapters = ON_HERCULES, .window = WINDOW_B000_64K,
     .layout = PIXELS_HERCULES, .width = 720, .height = 348, .bytes_per_line = 90,
     .page_length = 0x8000, .cga_page_length = 0x8000,
     .crtc_port = CRTC_PORT_MONO,
     .dac = DAC_MONO,
     .colours = 2, .pages = 2, .scan_line_code = 0},
};
// clang-format on

} // namespace

// Searches the table by mode number and adapter together, since one number can have different
// register values on different cards. Mode 3 has two rows: a VGA or CGA gets the one with 16-line
// characters and misc_output 67h, an EGA the one with 14-line characters and A7h. The result
// points into the constant table, so callers neither free nor change it. Fields that a row leaves
// out hold their defaults, so a Hercules row comes back with a null palette, which must be tested
// before its 16 values are read.
const ModeSetup* mode_setup(CardKind adapter, int16_t mode) {
    // The row is bound by reference because its address is returned; a copy made for each pass
    // would be gone once the function ends. The order of the rows does not affect the result, as
    // no mode and adapter pair occurs in two rows. A new row must keep to that: if it overlapped
    // an earlier one, the earlier row would win for the shared adapter and the new values would
    // never be loaded there.
    for (const ModeSetup& row : MODE_TABLE) {
        // The adapter's enumeration value is used as a bit number, the same way the ON_* masks are
        // built from the CARD_* values, so one row can serve several cards. For mode 3 on CARD_EGA
        // the first row matches the number, but its mask ON_VGA | ON_CGA lacks the EGA bit, and
        // the search goes on to the second row. The masks are 8 bits wide, so an adapter numbered
        // 8 or above could not be represented in them.
        if (row.mode == mode && (row.adapters & (1u << adapter)) != 0) {
            // The table has static storage, so the pointer stays valid for the whole run and may
            // be kept across later mode sets. Two lookups with the same arguments give the same
            // address.
            return &row;
        }
    }
    // Reached both for a number that no row has, such as 0, 1 or 2, and for a mode that exists
    // only on other cards, such as 19 on an EGA or 7 on anything but a Hercules. The two cases
    // look alike to the caller. The result has to be tested before use, because mode_is_graphics
    // reads the layout through the pointer without a null check of its own.
    return nullptr;
}

} // namespace pcximg::pc
