// The video modes of the emulated adapters, in one table: which adapters
// have each mode, the video memory window it owns, what the BIOS stores in
// its data area, and the register values its mode set loads.
#pragma once

#include <cstdint>

#include "pc/machine.h"

// Linear addresses [first, end).
struct AddressRange {
    uint32_t first;
    uint32_t end;
};

inline constexpr AddressRange WINDOW_A000_64K{0xA0000, 0xB0000};
inline constexpr AddressRange WINDOW_B000_32K{0xB0000, 0xB8000};
inline constexpr AddressRange WINDOW_B000_64K{0xB0000, 0xC0000};
inline constexpr AddressRange WINDOW_B800_32K{0xB8000, 0xC0000};

// The DAC contents a VGA mode set loads.
enum DacDefault { DAC_CGA, DAC_EGA, DAC_MONO, DAC_256 };

inline constexpr uint8_t ON_CGA = 1u << ADAPTER_CGA;
inline constexpr uint8_t ON_EGA = 1u << ADAPTER_EGA;
inline constexpr uint8_t ON_VGA = 1u << ADAPTER_VGA;
inline constexpr uint8_t ON_HERCULES = 1u << ADAPTER_HERCULES;

struct ModeSetup {
    int16_t mode;
    uint8_t adapters; // ON_* bits
    bool graphics;
    AddressRange window; // the only video memory the mode may touch
    // BIOS data area
    uint16_t columns;         // 0040:004Ah
    uint8_t rows;             // 0040:0084h holds rows - 1 (EGA/VGA)
    uint8_t character_height; // 0040:0085h (EGA/VGA; VGA value)
    uint16_t page_length;     // 0040:004Ch as the EGA/VGA BIOS stores it
    uint16_t cga_page_length; // ... and the PC BIOS
    uint16_t crtc_port;       // 0040:0063h
    uint8_t mode_control;     // 3x8h and 0040:0065h (modes 0-7 only)
    uint8_t colour_select;    // 3D9h and 0040:0066h (modes 0-7 only)
    // EGA/VGA registers (VGA values; the EGA's where they differ)
    uint8_t clocking_mode; // sequencer 01h
    uint8_t ega_clocking_mode;
    uint8_t map_mask;         // sequencer 02h
    uint8_t memory_mode;      // sequencer 04h
    uint8_t graphics_mode;    // graphics controller 05h
    uint8_t graphics_misc;    // graphics controller 06h: memory map
    uint8_t colour_dont_care; // graphics controller 07h
    uint8_t ega_colour_dont_care;
    uint8_t misc_output;
    uint8_t ega_misc_output;
    const uint8_t* palette;      // attribute 00h-0Fh, 16 values (null: not an EGA/VGA mode)
    uint8_t attribute_mode;      // attribute 10h
    uint8_t colour_plane_enable; // attribute 12h
    DacDefault dac;
    // What AH=1Bh reports
    uint16_t colours; // 0: monochrome
    uint8_t pages;
    uint8_t scan_line_code; // 0-3: 200, 350, 400, 480 lines
};

// The row of `mode` when `adapter` has it, else null.
const ModeSetup* mode_setup(AdapterKind adapter, int16_t mode);
