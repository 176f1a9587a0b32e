// The BIOS data area at 0040:0000h as the video BIOS keeps it, and the
// video save pointer table it leads to.
#pragma once

#include <cstdint>

namespace pcximg::pc {

inline constexpr uint16_t BDA_SEGMENT = 0x0040;
inline constexpr uint16_t BDA_EQUIPMENT = 0x10;        // word: bits 5-4 initial video mode
inline constexpr uint16_t BDA_VIDEO_MODE = 0x49;       // byte: current video mode
inline constexpr uint16_t BDA_COLUMNS = 0x4A;          // word
inline constexpr uint16_t BDA_PAGE_LENGTH = 0x4C;      // word: regen buffer length in bytes
inline constexpr uint16_t BDA_PAGE_START = 0x4E;       // word
inline constexpr uint16_t BDA_CURSOR_POSITIONS = 0x50; // 8 words, one a page
inline constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;     // word: end line, start line
inline constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;
inline constexpr uint16_t BDA_CRTC_PORT = 0x63;        // word: 3B4h or 3D4h
inline constexpr uint16_t BDA_MODE_CONTROL = 0x65;     // last 3x8h value (bit 5 blink)
inline constexpr uint16_t BDA_COLOUR_SELECT = 0x66;    // last 3D9h: bits 0-3 background, 4 intensity, 5 colour set
inline constexpr uint16_t BDA_ROWS = 0x84;             // rows - 1 (EGA/VGA)
inline constexpr uint16_t BDA_CHARACTER_HEIGHT = 0x85; // word (EGA/VGA)
inline constexpr uint16_t BDA_VIDEO_CONTROL = 0x87;    // bit 7 memory not cleared, bits 6-5 memory
inline constexpr uint16_t BDA_VIDEO_SWITCHES = 0x88;
inline constexpr uint16_t BDA_VGA_OPTIONS = 0x89; // bit 3 default palette loading disabled
inline constexpr uint16_t BDA_DISPLAY_COMBINATION = 0x8A;
inline constexpr uint16_t BDA_SAVE_POINTER = 0xA8; // far pointer: video save pointer table

inline constexpr uint16_t EQUIPMENT_VIDEO_MASK = 0x0030;
inline constexpr uint16_t EQUIPMENT_COLOUR_80 = 0x0020;
inline constexpr uint16_t EQUIPMENT_MONO_80 = 0x0030;
inline constexpr uint8_t CONTROL_NOT_CLEARED = 0x80;
inline constexpr uint8_t CONTROL_MEMORY_256K = 0x60;
inline constexpr uint8_t OPTIONS_VGA_ACTIVE = 0x01;
inline constexpr uint8_t OPTIONS_NO_PALETTE_LOADING = 0x08;
inline constexpr uint8_t OPTIONS_400_LINES = 0x10;

// The video save pointer table: seven far pointers, offset word first. The
// second names the dynamic save area, in which an EGA or VGA BIOS keeps
// the palette registers (bytes 00h-0Fh), the overscan (10h) and the AX=1001h
// border (11h) it sets.
inline constexpr int SAVE_POINTER_TABLE_SIZE = 28;
inline constexpr int SAVE_TABLE_AREA_POINTER = 1; // which pointer names the area
inline constexpr int SAVE_AREA_SIZE = 256;
inline constexpr uint8_t SAVE_OVERSCAN = 0x10;
inline constexpr uint8_t SAVE_BORDER = 0x11;
inline constexpr int SAVED_PALETTE_BYTES = 17; // the 16 palette registers, then the overscan

} // namespace pcximg::pc
