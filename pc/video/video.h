// The video adapters as the memory and port decoding of the emulated PC
// reach them. Each adapter keeps its registers and memory in the_machine.
#pragma once

#include <cstdint>
#include <cstring>

#include "pc/video/mode_table.h"

inline constexpr uint32_t VIDEO_MEMORY_START = 0xA0000;
inline constexpr uint32_t VIDEO_MEMORY_END = 0xC0000; // the video BIOS ROM follows

// The window the current mode owns: accesses elsewhere in A0000h-BFFFFh
// are faults of the system's code.
AddressRange current_video_window();

// A CPU byte access at a linear address inside A0000h-BFFFFh, decoded by
// whichever adapter is installed. Addresses the adapter does not decode
// read FFh and ignore writes, as an empty bus does.
uint8_t video_read_byte(uint32_t linear);
void video_write_byte(uint32_t linear, uint8_t value);
// The same for count consecutive bytes, lowest address first, as REP MOVSB
// makes them; the range lies inside A0000h-BFFFFh.
void video_read_block(uint32_t linear, uint8_t* bytes, uint32_t count);
void video_write_block(uint32_t linear, const uint8_t* bytes, uint32_t count);

// The start-up text screen: spaces in attribute 07h.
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

// I/O ports (ports.cpp hands each port to its adapter; ports nobody
// decodes ignore writes and read FFh).
void port_write_byte(uint16_t port, uint8_t value);
uint8_t port_read_byte(uint16_t port);

// EGA and VGA (vga_ega.cpp).
uint8_t ega_vga_read_byte(uint32_t linear);
void ega_vga_write_byte(uint32_t linear, uint8_t value);
void ega_vga_read_block(uint32_t linear, uint8_t* bytes, uint32_t count);
void ega_vga_write_block(uint32_t linear, const uint8_t* bytes, uint32_t count);
void ega_vga_port_write(uint16_t port, uint8_t value);
// An attribute controller register (palette 0-0Fh, mode control 10h,
// overscan 11h, colour plane enable 12h, colour select 14h on a VGA) as the
// data port stores it with the palette open; other indices change nothing.
void ega_vga_store_attribute(uint8_t index, uint8_t value);
uint8_t ega_vga_port_read(uint16_t port);
// The sequencer, graphics controller, attribute and misc output values of
// a mode set (palette registers and DAC are the BIOS's to load).
void ega_vga_load_mode_registers(const ModeSetup* setup);
// Graphics modes: every byte of the four planes 00h. Text: spaces in
// attribute 07h. Costs what was written since the planes were last clear.
void ega_vga_clear_memory(const ModeSetup* setup);
// Power-on: planes clear, every register 00h.
void ega_vga_reset();

// CGA (cga.cpp).
uint8_t cga_read_byte(uint32_t linear);
void cga_write_byte(uint32_t linear, uint8_t value);
void cga_port_write(uint16_t port, uint8_t value);
void cga_clear_memory(const ModeSetup* setup);
void cga_reset();

// Hercules (hercules.cpp).
uint8_t hercules_read_byte(uint32_t linear);
void hercules_write_byte(uint32_t linear, uint8_t value);
void hercules_port_write(uint16_t port, uint8_t value);
// The card's own set-up of 720 x 348 graphics (both pages mapped, page 0
// shown, memory cleared) and its way back to text.
void hercules_enter_graphics();
void hercules_enter_text();
void hercules_reset();
