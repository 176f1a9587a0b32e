// The emulated PC: one machine record holding every device's state.
//
// The devices live in files of their own (memory, vga_ega, cga, hercules,
// bios, console, monitor) and all keep their state here, in `the_machine`,
// so a test can put the whole PC back to power-on with machine_reset.
#pragma once

#include <cstdint>

#include "pc/memory.h"
#include "pc/touched.h"

enum AdapterKind { ADAPTER_VGA, ADAPTER_EGA, ADAPTER_CGA, ADAPTER_HERCULES };

inline constexpr int16_t MODE_COLOUR_TEXT = 3;
inline constexpr int16_t MODE_MONO_TEXT = 7;
inline constexpr int16_t MODE_HERCULES_GRAPHICS = 255;

// EGA and VGA: four 64 KB planes behind A000h and the registers that decide
// how CPU accesses reach them and how pixels become colours.
struct EgaVgaState {
    // CPU offset o of the window reaches plane offset o. Sequential modes
    // (13-18): the same offset in every plane. Mode 19 (chain-4): plane o & 3
    // only. Modes 4, 5 and text (odd/even, Map Mask 03h): plane o & 1 only.
    // Mode 6: plane 0 only (Map Mask 01h).
    uint8_t planes[4][0x10000];
    uint8_t latches[4];
    uint8_t sequencer_index;
    uint8_t sequencer[5];       // [2] Map Mask (planes written), [4] Memory Mode (bit 3 chain-4)
    uint8_t graphics_index;
    uint8_t graphics[9];        // [0] Set/Reset [1] Enable Set/Reset [3] Data Rotate [4] Read Map Select
                                // [5] Mode (write mode, read mode) [6] Miscellaneous (memory map) [8] Bit Mask
    uint8_t attribute_index;    // port 3C0h index; bit 5 set: palette registers locked, picture shown
    uint8_t attribute_flip_flop; // 0: the next 3C0h write is an index, 1: data
    uint8_t palette[16];        // attribute 00h-0Fh: palette registers, 6 bits
    uint8_t attribute_mode;     // attribute 10h
    uint8_t overscan;           // attribute 11h
    uint8_t colour_plane_enable; // attribute 12h
    uint8_t colour_select;      // attribute 14h (VGA)
    uint8_t dac[256][3];        // VGA only: red, green, blue, 6 bits each
    uint8_t pel_mask;           // VGA only
    uint8_t dac_write_index;    // VGA only: port 3C8h, entry the next 3C9h writes go to
    uint8_t dac_component;      // VGA only: 0, 1, 2 = red, green, blue comes next at 3C9h
    uint8_t misc_output;        // bit 7: 350-line monitor timing on an EGA
    TouchedRange planes_touched[4];
};

// CGA: 16 KB at B800h (mirrored up to BFFFFh) and its two registers.
struct CgaState {
    uint8_t memory[0x4000];
    uint8_t mode_control;  // port 3D8h
    uint8_t colour_select; // port 3D9h
    TouchedRange memory_touched;
};

// Hercules: 64 KB at B000h-BFFFFh, two 32 KB graphics pages.
struct HerculesState {
    uint8_t memory[0x10000];
    uint8_t mode_control; // port 3B8h: bit 1 graphics, bit 7 page 1 shown
    uint8_t config;       // port 3BFh: bit 0 graphics allowed, bit 1 page 1 mapped
    TouchedRange memory_touched;
};

// Accesses by the system's code that real hardware would not survive.
struct FaultTrap {
    long long count;
    uint32_t first_address;
};

// The keyboard of the DOS console: a keystroke taken from standard input
// (or the monitor's window) by a key test and not yet read.
struct ConsoleState {
    int pending_key;  // 0-255, or -1 for none
    int input_ended;  // standard input is at its end: every wait ends at once
};

struct Machine {
    AdapterKind adapter;
    int16_t mode;       // current mode: 3 or 7 (text), 4-6, 13-19, or 255 (Hercules graphics)
    int16_t start_mode; // the mode at power-on, restored by DEFAULT_MODE
    uint8_t memory[MEMORY_SIZE]; // RAM, BIOS data area, ROM; A0000h-BFFFFh unused (decoded to the adapter)
    TouchedRange memory_touched[MEMORY_BANKS]; // owned by memory.cpp
    EgaVgaState ega_vga;
    CgaState cga;
    HerculesState hercules;
    FaultTrap trap;
    ConsoleState console;
    // far heap bookkeeping, owned by memory.cpp
    uint32_t far_heap_first_free; // paragraph-aligned linear address
    long long far_blocks;
};

extern Machine the_machine;

// Power-on state of a PC with the given adapter: start-up text mode, BIOS
// data area, save pointer table in ROM, far heap empty, trap clear. Clears
// the whole record first, also what was written straight into it.
void machine_reset(AdapterKind adapter);
// The same power-on state, clearing only what the devices recorded as
// written since the last power-on (see touched.h) and their registers:
// the cost of what the last run touched. Valid when every write went
// through the devices, as the library's do, not straight into the record.
void machine_reset_touched(AdapterKind adapter);
// Program start: reads PCXIMG_ADAPTER (vga, ega, cga, hercules; default vga)
// and PCXIMG_SCREEN (the monitor) and powers on; the record is static
// storage, all zero at start, so nothing is cleared. On a bad value writes a
// message naming the variable and its accepted values to standard error and
// returns 0 (the program then ends with status 2).
int machine_boot(const char* program_name);
// Program end: the monitor gives the terminal back.
void machine_shutdown();

// Fault trap: accesses outside the emulated memory, across a segment's end,
// or into video memory outside the current mode's window. Under
// PCXIMG_TRAP_ABORTS (the sanitizer build) the first one aborts.
void trap_record(uint32_t linear_address);
long long trap_count();
// Power-on: nothing recorded.
void trap_reset();
