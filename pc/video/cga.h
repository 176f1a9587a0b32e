// The CGA: 16 KB of video memory decoded at B8000h and mirrored up to
// BFFFFh, the mode control register (3D8h) and the colour select register
// (3D9h).
#pragma once

#include <cstdint>

#include "pc/video/touched.h"
#include "pc/video/video.h"

namespace pcximg::pc {

inline constexpr uint16_t CGA_PORT_MODE_CONTROL = 0x3D8;
inline constexpr uint16_t CGA_PORT_COLOUR_SELECT = 0x3D9;

inline constexpr uint8_t CGA_MODE_BLACK_AND_WHITE = 0x04; // 3D8h: burst off, cyan/red/white in 320 x 200
inline constexpr uint8_t CGA_MODE_VIDEO_ENABLE = 0x08;    // 3D8h
inline constexpr uint8_t CGA_SELECT_COLOUR = 0x0F;        // 3D9h: background (320 x 200) or foreground (640 x 200)
inline constexpr uint8_t CGA_SELECT_INTENSITY = 0x10;     // 3D9h: bright palette colours 1-3
inline constexpr uint8_t CGA_SELECT_PALETTE = 0x20;       // 3D9h: cyan/magenta/white

inline constexpr uint32_t CGA_MEMORY_SIZE = 0x4000;
inline constexpr uint32_t CGA_BANK_SIZE = 0x2000; // even lines, then odd lines

struct CgaState {
    uint8_t memory[CGA_MEMORY_SIZE];
    uint8_t mode_control;  // port 3D8h
    uint8_t colour_select; // port 3D9h
    TouchedRange memory_touched;
};

// A CPU byte access at a linear address in A0000h-BFFFFh; addresses the
// card does not decode read FFh and ignore writes.
uint8_t cga_read_byte(const CgaState* card, uint32_t linear);
void cga_write_byte(CgaState* card, uint32_t linear, uint8_t value);
// Ports 3D8h and 3D9h; other ports change nothing.
void cga_port_write(CgaState* card, uint16_t port, uint8_t value);
// Graphics: every byte 00h. Text: spaces in attribute 07h. Costs what was
// written since the memory was last clear.
void cga_clear_memory(CgaState* card, bool graphics);
// Power-on of a card whose memory may hold what the last run wrote.
void cga_clear_touched(CgaState* card);

} // namespace pcximg::pc
