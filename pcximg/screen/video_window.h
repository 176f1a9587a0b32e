// The video memory window of each family of modes, and the one test that
// keeps every line handler inside it.
#pragma once

#include <cstdint>

namespace pcximg {

// Linear addresses [first, end).
struct VideoWindow {
    uint32_t first;
    uint32_t end;
};

inline constexpr VideoWindow WINDOW_EGA_VGA{0xA0000, 0xB0000};  // modes 13-19
inline constexpr VideoWindow WINDOW_CGA{0xB8000, 0xC0000};      // modes 4-6
inline constexpr VideoWindow WINDOW_HERCULES{0xB0000, 0xC0000}; // mode 255, both pages

// 1 when the count bytes at segment:offset stay inside the segment (offset +
// count <= 10000h) and inside the window; count 0 always fits.
inline int window_holds(VideoWindow window, uint16_t segment, uint32_t offset, uint32_t count) {
    if (count == 0) {
        return 1;
    }
    if (offset + count > 0x10000u) {
        return 0;
    }
    const uint32_t first = segment * 16u + offset;
    return first >= window.first && first + count <= window.end;
}

} // namespace pcximg
