// Far pointers of the emulated PC: segment:offset addresses into its 1 MiB
// of real-mode memory (segment x 16 + offset, 16-bit offsets).
//
// A FarPtr either names emulated memory (host null) or stands for a buffer
// of the running program, as ES:DX points into the program's data segment
// (host non-null, segment and offset unused).
#pragma once

#include <cstdint>

namespace pcximg::pc {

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

} // namespace pcximg::pc
