// How a program calls the video BIOS: the registers of an interrupt 10h
// call and the function numbers.
#pragma once

#include <cstdint>

#include "pc/far_pointer.h"

namespace pcximg::pc {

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

// ES advanced by a displacement (DX or DI), wrapping inside the segment.
inline FarPtr es_plus(FarPtr es, uint16_t displacement) {
    if (es.host != nullptr) {
        return host_pointer(es.host + displacement);
    }
    return far_pointer(es.segment, static_cast<uint16_t>(es.offset + displacement));
}

} // namespace pcximg::pc
