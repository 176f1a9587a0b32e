// The EGA's 6-bit colour code, rgbRGB, that its palette registers hold:
// bits 2, 1, 0 the strong red, green, blue, bits 5, 4, 3 the weak ones. A
// component's level 0-3 is twice its strong bit plus its weak bit.
#pragma once

#include <cstdint>

namespace pcximg {

inline constexpr int EGA_RED = 2; // the strong bit; the weak one is 3 higher
inline constexpr int EGA_GREEN = 1;
inline constexpr int EGA_BLUE = 0;

// The code of an 8-bit colour: each component keeps its two top bits, bit 7
// as the strong bit and bit 6 as the weak one.
inline uint8_t ega_colour_code(uint8_t red, uint8_t green, uint8_t blue) {
    auto bits = [](uint8_t component, int strong_bit) {
        return ((component >> 7) & 1) << strong_bit | ((component >> 6) & 1) << (strong_bit + 3);
    };
    return static_cast<uint8_t>(bits(red, EGA_RED) | bits(green, EGA_GREEN) | bits(blue, EGA_BLUE));
}

// The level 0-3 of the component whose strong bit is `strong_bit`.
inline int ega_colour_level(uint8_t code, int strong_bit) {
    return 2 * ((code >> strong_bit) & 1) + ((code >> (strong_bit + 3)) & 1);
}

} // namespace pcximg
