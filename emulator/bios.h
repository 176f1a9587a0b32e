// The video BIOS of the emulated PC (interrupt 10h) and its mode set.
#pragma once

#include <cstdint>

#include "emulator/memory.h"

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

// Interrupt 10h. Functions the emulated adapter lacks do nothing, as on the
// real card.
void bios_int10(Int10Registers* registers);
// The BIOS mode set (AH=00h) for BIOS modes, and the Hercules set-up for
// mode 255 on a Hercules card. Clears video memory and loads the mode's
// default palette registers (and, on a VGA, DAC). 1 when the adapter is now
// in the mode, 0 when it does not support it (nothing changes then).
int bios_set_mode(int16_t mode);
