// What the parts of the emulated video BIOS share: its ROM, its mode set,
// the dynamic save area and the default DAC tables.
#pragma once

#include <cstdint>

#include "pc/bios/bios.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"

// The EGA/VGA video BIOS ROM at C000h (CGA and Hercules cards have none:
// their BIOS is the motherboard's, which knows no save pointer table).
inline constexpr uint16_t VIDEO_ROM_SEGMENT = 0xC000;
inline constexpr uint16_t ROM_SAVE_POINTER_TABLE = 0x0200;
inline constexpr uint16_t ROM_SECONDARY_SAVE_TABLE = 0x05E2;      // VGA
inline constexpr uint16_t ROM_DISPLAY_COMBINATION_TABLE = 0x0600; // VGA
inline constexpr uint16_t ROM_STATIC_FUNCTIONALITY = 0x0620;      // VGA
inline constexpr uint16_t ROM_PARAMETER_TABLE_EGA = 0x0717;
inline constexpr uint16_t ROM_PARAMETER_TABLE_VGA = 0x1342;
inline constexpr uint16_t SAVE_TABLE_AREA_ENTRY = 4; // offset of the dynamic save area pointer

// Save area layout: palette registers 00h-0Fh, overscan 10h, AX=1001h border 11h.
inline constexpr uint8_t SAVE_OVERSCAN = 0x10;
inline constexpr uint8_t SAVE_BORDER = 0x11;
inline constexpr int SAVED_PALETTE_BYTES = 17;

// Power-on: the video ROM and the BIOS data area of the installed adapter,
// then the start-up mode (without telling the monitor).
void bios_power_on();

// The mode set of AH=00h. 0 when the adapter lacks the mode.
int bios_mode_set(int16_t mode, bool clear_memory, bool tell_monitor);

// The dynamic save area the current save pointer table names, or a null
// FarPtr; and a byte store into it (nothing when there is none).
FarPtr bios_save_area();
void save_area_store(uint8_t offset, uint8_t value);

// The DAC contents a VGA mode set loads: entries 0 to count - 1.
int dac_default_count(DacDefault table);
void dac_default_colour(DacDefault table, int index, uint8_t rgb[3]);
// A 6-bit rgbRGB palette code as the 350-line rule shows it.
void rgbrgb_colour(uint8_t code, uint8_t rgb[3]);

// Interrupt 10h functions, one file each.
void bios_set_colour(Int10Registers* registers);        // AH=0Bh
void bios_palette_function(Int10Registers* registers);  // AH=10h
void bios_state_information(Int10Registers* registers); // AH=1Bh

// ES advanced by a displacement (DX or DI), wrapping inside the segment.
inline FarPtr es_plus(FarPtr es, uint16_t displacement) {
    if (es.host != nullptr) {
        return host_pointer(es.host + displacement);
    }
    return far_pointer(es.segment, static_cast<uint16_t>(es.offset + displacement));
}

inline bool adapter_is_ega_or_vga() { return the_machine.adapter == ADAPTER_EGA || the_machine.adapter == ADAPTER_VGA; }
