// The EGA and VGA: four 64 KB planes behind the window that the Graphics
// Controller's memory map selects, and the register blocks that decide how
// CPU accesses reach them and how pixels become colours: Sequencer,
// Graphics Controller, Attribute Controller and, on the VGA, the DAC.
// ega_vga.cpp owns the registers, ega_vga_memory.cpp the CPU's way to the
// planes.
#pragma once

#include <cstdint>

#include "pc/video/touched.h"
#include "pc/video/video.h"

namespace pcximg::pc {

inline constexpr uint16_t EGA_VGA_PORT_FIRST = 0x3C0;
inline constexpr uint16_t EGA_VGA_PORT_LAST = 0x3CF;
inline constexpr uint16_t PORT_ATTRIBUTE = 0x3C0; // index, then data, by the flip-flop
inline constexpr uint16_t PORT_MISC_OUTPUT = 0x3C2;
inline constexpr uint16_t PORT_SEQUENCER_INDEX = 0x3C4; // data at 3C5h
inline constexpr uint16_t PORT_PEL_MASK = 0x3C6;        // VGA
inline constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8; // VGA
inline constexpr uint16_t PORT_DAC_DATA = 0x3C9;        // VGA: red, green, blue, 6 bits each
inline constexpr uint16_t PORT_GRAPHICS_INDEX = 0x3CE;  // data at 3CFh
inline constexpr uint16_t PORT_STATUS_COLOUR = 0x3DA;   // reading resets the attribute flip-flop
inline constexpr uint16_t PORT_STATUS_MONO = 0x3BA;

// Sequencer registers.
inline constexpr int SEQUENCER_REGISTERS = 5;
inline constexpr int SEQ_RESET = 0;
inline constexpr int SEQ_CLOCKING_MODE = 1;
inline constexpr int SEQ_MAP_MASK = 2;    // bits 3-0: planes written
inline constexpr int SEQ_MEMORY_MODE = 4; // bit 2 sequential (odd/even off), bit 3 chain-4
inline constexpr uint8_t SEQ_NOT_IN_RESET = 0x03;
inline constexpr uint8_t MEMORY_SEQUENTIAL = 0x04;
inline constexpr uint8_t MEMORY_CHAIN_4 = 0x08;

// Graphics Controller registers.
inline constexpr int GRAPHICS_REGISTERS = 9;
inline constexpr int GC_SET_RESET = 0;
inline constexpr int GC_ENABLE_SET_RESET = 1;
inline constexpr int GC_COLOUR_COMPARE = 2;
inline constexpr int GC_DATA_ROTATE = 3; // bits 2-0 rotate count, bits 4-3 function
inline constexpr int GC_READ_MAP = 4;    // bits 1-0: plane read in read mode 0
inline constexpr int GC_MODE = 5;        // bits 1-0 write mode, bit 3 read mode, bit 4 host odd/even
inline constexpr int GC_MISC = 6;        // bits 3-2 memory map
inline constexpr int GC_COLOUR_DONT_CARE = 7;
inline constexpr int GC_BIT_MASK = 8;
inline constexpr uint8_t MODE_READ_COMPARE = 0x08;
inline constexpr uint8_t MODE_HOST_ODD_EVEN = 0x10;

// Attribute Controller registers (indices written to 3C0h).
inline constexpr int PALETTE_REGISTERS = 16;
inline constexpr uint8_t ATTRIBUTE_MODE_CONTROL = 0x10;
inline constexpr uint8_t ATTRIBUTE_OVERSCAN = 0x11;
inline constexpr uint8_t ATTRIBUTE_PLANE_ENABLE = 0x12;
inline constexpr uint8_t ATTRIBUTE_PANNING = 0x13;
inline constexpr uint8_t ATTRIBUTE_COLOUR_SELECT = 0x14; // VGA
// Index bit 5, the palette address source: set, the picture is on and the
// palette registers are locked.
inline constexpr uint8_t ATTRIBUTE_PALETTE_LOCKED = 0x20;
inline constexpr uint8_t ATTRIBUTE_MODE_BLINK = 0x08;     // attribute 10h
inline constexpr uint8_t ATTRIBUTE_MODE_SELECT_45 = 0x80; // attribute 10h: DAC index bits 5-4 from colour select

inline constexpr int DAC_ENTRIES = 256;

struct EgaVgaState {
    bool vga; // the card: a VGA, or an EGA (no DAC, no chain-4, no colour select)
    // CPU offset o of the window reaches plane offset o. Sequential modes
    // (13-18): the same offset in every plane. Mode 19 (chain-4): plane o & 3
    // only. Modes 4, 5 and text (odd/even, Map Mask 03h): plane o & 1 only.
    // Mode 6: plane 0 only (Map Mask 01h).
    uint8_t planes[4][0x10000];
    uint8_t latches[4];
    uint8_t sequencer_index;
    uint8_t sequencer[SEQUENCER_REGISTERS];
    uint8_t graphics_index;
    uint8_t graphics[GRAPHICS_REGISTERS];
    uint8_t attribute_index;            // port 3C0h index and the palette address source bit
    uint8_t attribute_flip_flop;        // 0: the next 3C0h write is an index, 1: data
    uint8_t palette[PALETTE_REGISTERS]; // attribute 00h-0Fh: palette registers, 6 bits
    uint8_t attribute_mode;             // attribute 10h
    uint8_t overscan;                   // attribute 11h
    uint8_t colour_plane_enable;        // attribute 12h
    uint8_t colour_select;              // attribute 14h (VGA)
    uint8_t dac[DAC_ENTRIES][3];        // VGA only: red, green, blue, 6 bits each
    uint8_t pel_mask;                   // VGA only
    uint8_t dac_write_index;            // VGA only: port 3C8h, entry the next 3C9h writes go to
    uint8_t dac_component;              // VGA only: 0, 1, 2 = red, green, blue comes next at 3C9h
    uint8_t misc_output;                // bit 7: 350-line monitor timing on an EGA
    TouchedRange planes_touched[4];     // what CPU accesses and mode sets wrote
};

// Power-on: which card this is (everything else as the machine's reset left it).
void ega_vga_power_on(EgaVgaState* card, bool vga);

// Ports 3C0h-3CFh, and the status registers 3DAh and 3BAh for reading;
// ports the card does not decode ignore writes and read FFh.
void ega_vga_port_write(EgaVgaState* card, uint16_t port, uint8_t value);
uint8_t ega_vga_port_read(EgaVgaState* card, uint16_t port);

// A CPU byte access at a linear address in A0000h-BFFFFh, through the
// Sequencer and Graphics Controller as the chips route it; addresses
// outside the memory map read FFh and ignore writes.
uint8_t ega_vga_read_byte(EgaVgaState* card, uint32_t linear);
void ega_vga_write_byte(EgaVgaState* card, uint32_t linear, uint8_t value);
// The same for count consecutive bytes, lowest address first, as REP MOVSB
// makes them.
void ega_vga_read_block(EgaVgaState* card, uint32_t linear, uint8_t* bytes, uint32_t count);
void ega_vga_write_block(EgaVgaState* card, uint32_t linear, const uint8_t* bytes, uint32_t count);
// Graphics: every byte of the four planes 00h. Text: characters (plane 0)
// spaces and attributes (plane 1) 07h. The latches hold 00h afterwards.
// Costs what was written since the planes were last clear.
void ega_vga_clear_memory(EgaVgaState* card, bool graphics);
// Power-on of a card whose planes may hold what the last run wrote: the
// planes clear again and every register 00h.
void ega_vga_clear_touched(EgaVgaState* card);

// The EGA's 6-bit colour code rgbRGB: bits 2, 1, 0 the primary red, green,
// blue, bits 5, 4, 3 their secondary (a third as bright). The level 0-3 of
// the component whose primary bit is `primary_bit`.
inline int rgbrgb_level(uint8_t code, int primary_bit) {
    return 2 * ((code >> primary_bit) & 1) + ((code >> (primary_bit + 3)) & 1);
}
inline constexpr int RGBRGB_RED = 2;
inline constexpr int RGBRGB_GREEN = 1;
inline constexpr int RGBRGB_BLUE = 0;

} // namespace pcximg::pc
