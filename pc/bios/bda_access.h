// The BIOS's own access to its data area (always RAM, so no fault trap).
#pragma once

#include <cstdint>

#include "pc/bios/bios_data_area.h"
#include "pc/little_endian.h"
#include "pc/machine.h"

namespace pcximg::pc {

inline constexpr uint32_t BDA_SIZE = 0x100;

// Host access to the data area, which the BIOS writes: all of it counts as touched.
inline uint8_t* bda(uint16_t offset) {
    memory_touch(BDA_SEGMENT * 16u, BDA_SIZE);
    return &the_machine.memory[BDA_SEGMENT * 16u + offset];
}
inline uint8_t bda_byte(uint16_t offset) { return *bda(offset); }
inline void bda_set_byte(uint16_t offset, uint8_t value) { *bda(offset) = value; }
inline uint16_t bda_word(uint16_t offset) { return get_word(bda(offset)); }
inline void bda_set_word(uint16_t offset, uint16_t value) { put_word(bda(offset), value); }

} // namespace pcximg::pc
