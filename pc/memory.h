// Real-mode memory of the emulated PC: a 1 MiB address space reached by
// far pointers.
//
// A0000h-BFFFFh is decoded to the video adapter (video_bus.h); the rest is
// RAM, the BIOS data area at 0040:0000h, and ROM from C0000h (the video
// BIOS, holding the video save pointer table).
#pragma once

#include <cstdint>

#include "pc/far_pointer.h"

namespace pcximg::pc {

inline constexpr uint32_t MEMORY_SIZE = 0x100000;
inline constexpr uint32_t RAM_END = 0xA0000;
inline constexpr uint32_t MEMORY_BANK = 0x10000; // what was written is kept per 64 KB
inline constexpr uint32_t MEMORY_BANKS = MEMORY_SIZE / MEMORY_BANK;

// Byte access to emulated memory as the CPU would make it, video windows
// included. An access outside the emulated memory, outside the current
// mode's video window, or across the end of a segment is recorded by the
// fault trap (trap.h) and otherwise ignored (reads give FFh).
uint8_t memory_read_byte(FarPtr address);
void memory_write_byte(FarPtr address, uint8_t value);
// A far pointer stored at `address`, offset word first.
FarPtr memory_read_far_pointer(FarPtr address);
void memory_write_far_pointer(FarPtr address, FarPtr value);
// Copies count bytes, either side emulated memory or a program buffer.
void memory_copy(FarPtr destination, FarPtr source, uint16_t count);

// For the parts of the PC that write memory through host pointers (the
// BIOS data area, the video ROM, the far heap): records that `count` bytes
// from `linear` may no longer be zero.
void memory_touch(uint32_t linear, uint32_t count);
// Power-on of memory that may hold what the last run wrote: zero again.
void memory_clear_touched();

} // namespace pcximg::pc
