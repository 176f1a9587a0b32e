// What a run wrote into a block of emulated memory: the stretch from the
// lowest to the highest byte written, so that clearing it again costs what
// the run touched rather than the whole block. Devices mark every write of
// theirs; a touched range that was never written is empty (all zero), as
// the machine record is at program start.
#pragma once

#include <cstdint>
#include <cstring>

namespace pcximg::pc {

struct TouchedRange {
    uint32_t begin; // offsets into the block; empty when end is 0
    uint32_t end;
};

inline void touch(TouchedRange* range, uint32_t begin, uint32_t end) {
    if (range->end == 0) {
        range->begin = begin;
        range->end = end;
        return;
    }
    range->begin = begin < range->begin ? begin : range->begin;
    range->end = end > range->end ? end : range->end;
}

// Zeroes what the range holds of `bytes` and empties it.
inline void clear_touched(uint8_t* bytes, TouchedRange* range) {
    if (range->end != 0) {
        std::memset(bytes + range->begin, 0, range->end - range->begin);
    }
    *range = TouchedRange{0, 0};
}

} // namespace pcximg::pc
