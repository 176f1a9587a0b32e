// The video BIOS of the emulated PC (interrupt 10h) and its mode set.
#pragma once

#include <cstdint>

#include "pc/memory.h"

// The registers of an interrupt 10h call; the BIOS writes them back on
// return. ES is given as a far pointer: ES:DX (or ES:DI) is es advanced by
// dx (or di) bytes. A program buffer is passed as es = host_pointer(buffer)
// with dx or di 0.
struct Int10Registers {
    uint8_t ah;
    uint8_t al;
    uint8_t bh;
    uint8_t bl;
    uint16_t cx;
    uint16_t dx;
    uint16_t di;
    FarPtr es;
};

// Interrupt 10h functions (AH) and the palette functions (AL with AH=10h).
inline constexpr uint8_t INT10_SET_MODE = 0x00;
inline constexpr uint8_t INT10_SET_COLOUR = 0x0B; // BH=00h background, BH=01h CGA colour set
inline constexpr uint8_t INT10_GET_MODE = 0x0F;
inline constexpr uint8_t INT10_PALETTE = 0x10;
inline constexpr uint8_t INT10_STATE_INFORMATION = 0x1B; // AL=1Bh on return where the BIOS has it
inline constexpr uint8_t PALETTE_SET_REGISTER = 0x00;
inline constexpr uint8_t PALETTE_SET_BORDER = 0x01;
inline constexpr uint8_t PALETTE_SET_ALL = 0x02; // 16 registers and the overscan from ES:DX
inline constexpr uint8_t PALETTE_READ_ALL = 0x09;
inline constexpr uint8_t PALETTE_SET_DAC_ENTRY = 0x10;
inline constexpr uint8_t PALETTE_SET_DAC_BLOCK = 0x12;
inline constexpr uint8_t PALETTE_READ_DAC_BLOCK = 0x17;

// Interrupt 10h. Functions the emulated adapter lacks do nothing, as on the
// real card.
void bios_int10(Int10Registers* registers);
// The BIOS mode set (AH=00h) for BIOS modes, and the Hercules set-up for
// mode 255 on a Hercules card. Clears video memory and loads the mode's
// default palette registers (and, on a VGA, DAC). 1 when the adapter is now
// in the mode, 0 when it does not support it (nothing changes then).
int bios_set_mode(int16_t mode);
