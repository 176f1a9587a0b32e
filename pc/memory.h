// Real-mode memory of the emulated PC: a 1 MiB address space reached by
// segment:offset far pointers (segment x 16 + offset, 16-bit offsets).
//
// A0000h-BFFFFh is decoded to the video adapter (video.h); the rest is
// RAM, the BIOS data area at 0040:0000h, and ROM from C0000h (the video
// BIOS, holding the video save pointer table). A far heap in conventional
// memory serves blocks the BIOS must be able to address.
//
// A FarPtr either names emulated memory (host null) or stands for a buffer
// of the running program, as ES:DX points into the program's data segment
// (host non-null, segment and offset unused).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t MEMORY_SIZE = 0x100000;
inline constexpr uint32_t MEMORY_BANK = 0x10000; // the touched ranges of memory are kept per 64 KB
inline constexpr uint32_t MEMORY_BANKS = MEMORY_SIZE / MEMORY_BANK;
inline constexpr uint16_t BDA_SEGMENT = 0x0040;
inline constexpr uint16_t BDA_VIDEO_MODE = 0x0049;   // byte: current video mode
inline constexpr uint16_t BDA_SAVE_POINTER = 0x00A8; // far pointer: video save pointer table
inline constexpr int SAVE_POINTER_TABLE_SIZE = 28;   // seven far pointers
inline constexpr int SAVE_AREA_SIZE = 256;           // dynamic save area

struct FarPtr {
    uint16_t segment;
    uint16_t offset;
    uint8_t* host; // a program buffer instead of emulated memory
};

inline FarPtr far_pointer(uint16_t segment, uint16_t offset) { return FarPtr{segment, offset, nullptr}; }
inline FarPtr host_pointer(void* buffer) { return FarPtr{0, 0, static_cast<uint8_t*>(buffer)}; }
inline uint32_t far_linear(FarPtr pointer) { return pointer.segment * 16u + pointer.offset; }
inline bool far_is_null(FarPtr pointer) {
    return pointer.host == nullptr && pointer.segment == 0 && pointer.offset == 0;
}

// Byte access to emulated memory as the CPU would make it, video windows
// included. An access outside the emulated memory, outside the current
// mode's video window, or across the end of a segment is recorded by the
// fault trap (machine.h) and otherwise ignored (reads give FFh).
uint8_t memory_read_byte(FarPtr address);
void memory_write_byte(FarPtr address, uint8_t value);
// A far pointer stored at `address`, offset word first.
FarPtr memory_read_far_pointer(FarPtr address);
void memory_write_far_pointer(FarPtr address, FarPtr value);
// Copies count bytes, either side emulated memory or a program buffer.
void memory_copy(FarPtr destination, FarPtr source, uint16_t count);

// The far heap: size bytes of conventional memory, paragraph-aligned, not
// cleared. Returns the block's far address, or a null FarPtr when it is
// exhausted or FAULT_FAR_ALLOC fires.
FarPtr far_alloc(uint32_t size);
void far_free(FarPtr block);
long long far_blocks_in_use();
// Power-on: the whole far heap free again (machine_reset).
void far_heap_reset();
// A host pointer to emulated RAM at `address` (for records that live in far
// memory, such as a hook the BIOS reads); null for video memory, ROM, or a
// block that would run past the end of memory.
void* far_host_view(FarPtr address, uint32_t size);

// For the parts of the PC that write memory through host pointers (the
// BIOS data area, the video ROM, the far heap): records that `count` bytes
// from `linear` may no longer be zero.
void memory_touch(uint32_t linear, uint32_t count);
// Power-on: memory that was touched is zero again.
void memory_reset();
