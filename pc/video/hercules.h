// The Hercules graphics card: 64 KB at B0000h-BFFFFh (the upper 32 KB only
// when the configuration switch maps it), the display mode control port
// (3B8h) and the configuration switch (3BFh).
#pragma once

#include <cstdint>

#include "pc/video/touched.h"
#include "pc/video/video.h"

namespace pcximg::pc {

inline constexpr uint16_t HERCULES_PORT_MODE_CONTROL = 0x3B8;
inline constexpr uint16_t HERCULES_PORT_CONFIG = 0x3BF;

inline constexpr uint8_t HERCULES_MODE_HIGH_RESOLUTION = 0x01; // text: 80 columns
inline constexpr uint8_t HERCULES_MODE_GRAPHICS = 0x02;
inline constexpr uint8_t HERCULES_MODE_VIDEO_ON = 0x08;
inline constexpr uint8_t HERCULES_MODE_BLINK = 0x20;
inline constexpr uint8_t HERCULES_MODE_PAGE_1 = 0x80; // B800h shown
inline constexpr uint8_t HERCULES_CONFIG_ALLOW_GRAPHICS = 0x01;
inline constexpr uint8_t HERCULES_CONFIG_MAP_PAGE_1 = 0x02; // B800h mapped

inline constexpr uint32_t HERCULES_MEMORY_SIZE = 0x10000;
inline constexpr uint32_t HERCULES_PAGE_SIZE = 0x8000;
inline constexpr uint32_t HERCULES_BANK_SIZE = 0x2000; // lines 4n, 4n + 1, 4n + 2, 4n + 3

// Two 32 KB graphics pages.
struct HerculesState {
    uint8_t memory[HERCULES_MEMORY_SIZE];
    uint8_t mode_control; // port 3B8h
    uint8_t config;       // port 3BFh
    TouchedRange memory_touched;
};

// A CPU byte access at a linear address in A0000h-BFFFFh; addresses the
// card does not decode read FFh and ignore writes.
uint8_t hercules_read_byte(const HerculesState* card, uint32_t linear);
void hercules_write_byte(HerculesState* card, uint32_t linear, uint8_t value);
// Ports 3B8h and 3BFh; other ports change nothing.
void hercules_port_write(HerculesState* card, uint16_t port, uint8_t value);
// Graphics: every byte 00h. Text: spaces in attribute 07h in the text
// page (the first 32 KB), the rest 00h.
// Costs what was written since the memory was last clear.
void hercules_clear_memory(HerculesState* card, bool graphics);
// Power-on of a card whose memory may hold what the last run wrote.
void hercules_clear_touched(HerculesState* card);

} // namespace pcximg::pc
