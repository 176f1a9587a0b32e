// What the video adapters of the emulated PC share: which card is
// installed, the video memory area of the address space, and the text
// screen a cleared text mode shows.
#pragma once

#include <cstdint>
#include <cstring>

namespace pcximg::pc {

enum CardKind { CARD_VGA, CARD_EGA, CARD_CGA, CARD_HERCULES };

inline constexpr uint32_t VIDEO_MEMORY_START = 0xA0000;
inline constexpr uint32_t VIDEO_MEMORY_END = 0xC0000; // the video BIOS ROM follows

// Linear addresses [first, end).
struct AddressRange {
    uint32_t first;
    uint32_t end;
};

// A cleared text screen: spaces in light grey on black.
inline constexpr uint8_t TEXT_SPACE = 0x20;
inline constexpr uint8_t TEXT_ATTRIBUTE = 0x07;

// Stores `size` (even) bytes alternating `even` and `odd`, doubling the
// pattern by block copies: as cheap as clearing them.
inline void fill_byte_pairs(uint8_t* bytes, uint32_t size, uint8_t even, uint8_t odd) {
    bytes[0] = even;
    bytes[1] = odd;
    for (uint32_t done = 2; done < size; done *= 2) {
        std::memcpy(bytes + done, bytes, done < size - done ? done : size - done);
    }
}

// A byte an address no adapter decodes reads as.
inline constexpr uint8_t EMPTY_BUS = 0xFF;

} // namespace pcximg::pc
