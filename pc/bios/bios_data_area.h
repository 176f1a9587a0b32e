// The BIOS data area at 0040:0000h as the video BIOS keeps it, and the
// BIOS's own access to it (always RAM, so no fault trap).
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/memory.h"

inline constexpr uint16_t BDA_EQUIPMENT = 0x10;        // word: bits 5-4 initial video mode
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

inline constexpr uint8_t CONTROL_NOT_CLEARED = 0x80;
inline constexpr uint8_t CONTROL_MEMORY_256K = 0x60;
inline constexpr uint8_t OPTIONS_VGA_ACTIVE = 0x01;
inline constexpr uint8_t OPTIONS_NO_PALETTE_LOADING = 0x08;
inline constexpr uint8_t OPTIONS_400_LINES = 0x10;
inline constexpr uint16_t CRTC_PORT_MONO = 0x3B4;

inline constexpr uint32_t BDA_SIZE = 0x100;

// Host access to the data area, which the BIOS writes: all of it counts as touched.
inline uint8_t* bda(uint16_t offset) {
    memory_touch(BDA_SEGMENT * 16u, BDA_SIZE);
    return &the_machine.memory[BDA_SEGMENT * 16u + offset];
}
inline uint8_t bda_byte(uint16_t offset) { return *bda(offset); }
inline void bda_set_byte(uint16_t offset, uint8_t value) { *bda(offset) = value; }
inline uint16_t bda_word(uint16_t offset) { return static_cast<uint16_t>(bda(offset)[0] | bda(offset)[1] << 8); }
inline void bda_set_word(uint16_t offset, uint16_t value) {
    bda(offset)[0] = static_cast<uint8_t>(value);
    bda(offset)[1] = static_cast<uint8_t>(value >> 8);
}
