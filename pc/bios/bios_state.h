// Interrupt 10h AH=1Bh (VGA): functionality and state information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/bios/int10.h"

namespace pcximg::pc {

// The 64-byte record written to ES:DI, words low byte first.
struct VgaStateInformation {
    uint8_t functionality_offset[2]; // far pointer to the static functionality table
    uint8_t functionality_segment[2];
    uint8_t mode;
    uint8_t columns[2];
    uint8_t page_length[2];
    uint8_t page_start[2];
    uint8_t cursor_positions[16]; // eight pages, column then row
    uint8_t cursor_shape[2];
    uint8_t active_page;
    uint8_t crtc_port[2];
    uint8_t mode_control;
    uint8_t colour_select;
    uint8_t rows;
    uint8_t character_height[2];
    uint8_t display_code;
    uint8_t alternate_display_code;
    uint8_t colours[2]; // 0: monochrome
    uint8_t pages;
    uint8_t scan_lines; // 0-3: 200, 350, 400, 480
    uint8_t primary_font;
    uint8_t secondary_font;
    uint8_t flags; // bit 5 blinking
    uint8_t reserved_2e[3];
    uint8_t memory;          // 3: 256 KB
    uint8_t save_area_flags; // bit 1: a dynamic save area is active
    uint8_t reserved_33[13];
};

static_assert(sizeof(VgaStateInformation) == 64);
static_assert(offsetof(VgaStateInformation, mode) == 0x04);
static_assert(offsetof(VgaStateInformation, cursor_positions) == 0x0B);
static_assert(offsetof(VgaStateInformation, cursor_shape) == 0x1B);
static_assert(offsetof(VgaStateInformation, crtc_port) == 0x1E);
static_assert(offsetof(VgaStateInformation, rows) == 0x22);
static_assert(offsetof(VgaStateInformation, display_code) == 0x25);
static_assert(offsetof(VgaStateInformation, colours) == 0x27);
static_assert(offsetof(VgaStateInformation, flags) == 0x2D);
static_assert(offsetof(VgaStateInformation, memory) == 0x31);
static_assert(offsetof(VgaStateInformation, save_area_flags) == 0x32);

void bios_state_information(Int10Registers* registers);

} // namespace pcximg::pc
