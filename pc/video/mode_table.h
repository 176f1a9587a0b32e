// The video modes of the emulated adapters, in one table: which adapters
// have each mode, the video memory window it owns, the picture the monitor
// shows, what the BIOS stores in its data area, and the register values
// its mode set loads.
#pragma once

#include <cstdint>

#include "pc/video/video.h"

namespace pcximg::pc {

inline constexpr int16_t MODE_COLOUR_TEXT = 3;
inline constexpr int16_t MODE_LAST_CGA = 7; // the PC BIOS's modes are 0-7
inline constexpr int16_t MODE_MONO_TEXT = 7;
inline constexpr int16_t MODE_VGA256 = 19;
inline constexpr int16_t MODE_HERCULES_GRAPHICS = 255; // no BIOS mode: the card's own set-up

inline constexpr AddressRange WINDOW_A000_64K{0xA0000, 0xB0000};
inline constexpr AddressRange WINDOW_B000_32K{0xB0000, 0xB8000};
inline constexpr AddressRange WINDOW_B000_64K{0xB0000, 0xC0000};
inline constexpr AddressRange WINDOW_B800_32K{0xB8000, 0xC0000};

inline constexpr uint16_t CRTC_PORT_COLOUR = 0x3D4;
inline constexpr uint16_t CRTC_PORT_MONO = 0x3B4;

// How video memory holds the picture.
enum PixelLayout {
    PIXELS_TEXT,     // characters: no picture
    PIXELS_CGA_2BPP, // 4 pixels a byte, two 8 KB banks (even and odd lines)
    PIXELS_CGA_1BPP, // 8 pixels a byte, two banks
    PIXELS_PLANAR,   // 8 pixels a byte in each of four planes
    PIXELS_CHAIN_4,  // one byte a pixel, each half through the palette registers to the DAC
    PIXELS_HERCULES, // 8 pixels a byte, four 8 KB banks
};

// What an EGA's monitor makes of a 6-bit palette code.
enum EgaMonitor {
    EGA_MONITOR_NONE,      // not an EGA graphics mode
    EGA_MONITOR_200_LINES, // red, green, blue and intensity (bit 4): the 16 CGA colours
    EGA_MONITOR_350_LINES, // rgbRGB
    EGA_MONITOR_MONO,      // bit 3 video, bit 4 intensity
};

// The DAC contents a VGA mode set loads.
enum DacDefault { DAC_CGA, DAC_EGA, DAC_MONO, DAC_256 };

inline constexpr uint8_t ON_CGA = 1u << CARD_CGA;
inline constexpr uint8_t ON_EGA = 1u << CARD_EGA;
inline constexpr uint8_t ON_VGA = 1u << CARD_VGA;
inline constexpr uint8_t ON_HERCULES = 1u << CARD_HERCULES;

struct ModeSetup {
    int16_t mode;
    uint8_t adapters;    // ON_* bits
    AddressRange window; // the only video memory the mode may touch
    // The picture
    PixelLayout layout;
    int width = 0;          // pixels
    int height = 0;         // lines
    int bytes_per_line = 0; // of a bank or plane
    EgaMonitor ega_monitor = EGA_MONITOR_NONE;
    // BIOS data area
    uint16_t columns = 0;         // 0040:004Ah
    uint8_t rows = 0;             // 0040:0084h holds rows - 1 (EGA/VGA)
    uint8_t character_height = 0; // 0040:0085h (EGA/VGA; VGA value)
    uint16_t page_length = 0;     // 0040:004Ch as the EGA/VGA BIOS stores it
    uint16_t cga_page_length = 0; // ... and the PC BIOS
    uint16_t crtc_port = 0;       // 0040:0063h
    uint8_t mode_control = 0;     // 3x8h and 0040:0065h (modes 0-7 only)
    uint8_t colour_select = 0;    // 3D9h and 0040:0066h (modes 0-7 only)
    // EGA/VGA registers: the VGA's values, and the EGA's
    uint8_t clocking_mode = 0; // sequencer 01h
    uint8_t ega_clocking_mode = 0;
    uint8_t map_mask = 0;         // sequencer 02h
    uint8_t memory_mode = 0;      // sequencer 04h
    uint8_t graphics_mode = 0;    // graphics controller 05h
    uint8_t graphics_misc = 0;    // graphics controller 06h: memory map
    uint8_t colour_dont_care = 0; // graphics controller 07h
    uint8_t ega_colour_dont_care = 0;
    uint8_t misc_output = 0;
    uint8_t ega_misc_output = 0;
    const uint8_t* palette = nullptr; // attribute 00h-0Fh, 16 values (null: not an EGA/VGA mode)
    uint8_t attribute_mode = 0;       // attribute 10h
    uint8_t colour_plane_enable = 0;  // attribute 12h
    DacDefault dac;
    // What AH=1Bh reports
    uint16_t colours = 0; // 0: monochrome
    uint8_t pages = 0;
    uint8_t scan_line_code = 0; // 0-3: 200, 350, 400, 480 lines
};

// The row of `mode` when `adapter` has it, else null.
const ModeSetup* mode_setup(CardKind adapter, int16_t mode);

// Graphics modes show a picture; text modes characters.
inline bool mode_is_graphics(const ModeSetup* setup) { return setup->layout != PIXELS_TEXT; }

} // namespace pcximg::pc
