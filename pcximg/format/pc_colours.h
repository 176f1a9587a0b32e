// The sixteen colours of the IBM PC: what a CGA shows for colour numbers
// 0-15, and the default palette of an EGA or VGA in its 16-colour modes
// (colour 6 is brown, not dark yellow).
#pragma once

#include <cstdint>

namespace pcximg {

inline constexpr int PC_COLOUR_COUNT = 16;

inline constexpr uint8_t PC_COLOURS[PC_COLOUR_COUNT][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Colours 1-3 of the CGA's 320 x 200 modes, by colour set, before the
// intensity bit (which adds 8).
inline constexpr int CGA_SET_GREEN_RED_BROWN[3] = {2, 4, 6};
inline constexpr int CGA_SET_CYAN_MAGENTA_WHITE[3] = {3, 5, 7};
inline constexpr int CGA_INTENSITY = 8;

} // namespace pcximg
