// 16-bit words as the PC stores them in memory: low byte first.
#pragma once

#include <cstdint>

namespace pcximg::pc {

inline uint16_t get_word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

inline void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace pcximg::pc
