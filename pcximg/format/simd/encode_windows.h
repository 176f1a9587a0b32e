// The bulk of encode_line: the items of 64 input bytes at a time, written
// straight into the stream's output buffer while it has room for them. One
// loop, written once; each instruction set supplies how a window's items
// are written (`Items::window`) and instantiates it in a function compiled
// for that set. The items of a window written one stretch at a time are
// shared by every set: the others fall back on them.
//
// Internal to the library: encode_line is the only caller.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pcximg/format/pcx_format.h"

namespace pcximg {

inline constexpr int ENCODE_WINDOW = 64;
// A pair per byte, full runs closed, and the reach of a 64-byte store.
inline constexpr ptrdiff_t ENCODE_WINDOW_ROOM = 3 * ENCODE_WINDOW + 8;

// Which of 64 bytes end a stretch (differ from the byte after them) and
// which are C0h-FFh, as bit masks in memory order.
struct WindowMasks {
    uint64_t ends;
    uint64_t high;
};

#if defined(__SSE2__)
// Reads 65 bytes.
inline WindowMasks window_masks(const uint8_t* at) {
    WindowMasks masks{0, 0};
    for (int part = 0; part < ENCODE_WINDOW; part += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part + 1));
        const uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, next)));
        const uint32_t high =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))));
        masks.ends |= static_cast<uint64_t>(~equal & 0xFFFFu) << part;
        masks.high |= static_cast<uint64_t>(high) << part;
    }
    return masks;
}
#else
// Eight bytes with the first one in the lowest bits, whatever the host.
inline uint64_t window_word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// The flags in bit 7 of each byte, gathered into eight bits: multiplying
// moves bit 0 of every byte into the top byte, byte 0 lowest.
inline uint64_t gathered_flags(uint64_t flags) {
    constexpr uint64_t GATHER_BYTE_BITS = 0x0102040810204080ull;
    return ((flags >> 7) * GATHER_BYTE_BITS) >> 56;
}

// Reads 65 bytes.
inline WindowMasks window_masks(const uint8_t* at) {
    constexpr uint64_t TOP_BITS = 0x8080808080808080ull;
    constexpr uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;
    WindowMasks masks{0, 0};
    for (int part = 0; part < ENCODE_WINDOW; part += 8) {
        const uint64_t word = window_word(at + part);
        const uint64_t differs = word ^ window_word(at + part + 1);
        const uint64_t nonzero = (((differs & LOW_BITS) + LOW_BITS) | differs) & TOP_BITS;
        masks.ends |= gathered_flags(nonzero) << part;
        masks.high |= gathered_flags(word & (word << 1) & TOP_BITS) << part;
    }
    return masks;
}
#endif

// Stores the `count` (0-64) bytes at from; reads and writes 64.
inline uint8_t* put_literals(uint8_t* out, const uint8_t* from, int32_t count) {
    constexpr int SHORT = 16; // most stretches of literals in pictures
    std::memcpy(out, from, SHORT);
    if (count > SHORT) {
        std::memcpy(out + SHORT, from + SHORT, ENCODE_WINDOW - SHORT);
    }
    return out + count;
}

inline uint8_t* put_pair(uint8_t* out, uint8_t value, int32_t count) {
    out[0] = static_cast<uint8_t>(PCX_RUN_FLAG | count);
    out[1] = value;
    return out + 2;
}

// The items of a stretch of `count` bytes `value`, which may be longer than
// a run when it began in an earlier window (at most two runs).
inline uint8_t* put_stretch(uint8_t* out, uint8_t value, int32_t count) {
    if (count > PCX_MAX_RUN) {
        out = put_pair(out, value, PCX_MAX_RUN);
        count -= PCX_MAX_RUN;
        if (count == 1 && value < PCX_RUN_FLAG) {
            *out = value;
            return out + 1;
        }
    }
    return put_pair(out, value, count);
}

// The bytes of a line the windows read: the line itself, or a padded copy
// of its last bytes, so that no window reads past the line.
struct Windows {
    const uint8_t* bytes;
    int32_t length;    // where the line ends in `bytes`
    int32_t last_base; // no window starts behind this
};

// One window of `in_window` bytes from base; `start` (at most 62 bytes
// before base) is the first byte of the unwritten stretch. The items are
// written per stretch that needs a pair, and the literals between two such
// stretches, one byte each, are copied as one block; the starts and the
// ends of the pair stretches are two masks whose set bits pair up in order.
// Returns the start of the stretch still open behind the window.
inline int32_t window_stretch_by_stretch(const uint8_t* bytes, int32_t base, int32_t in_window, int32_t start,
                                         uint8_t** out_at) {
    const WindowMasks masks = window_masks(bytes + base);
    const uint64_t inside = ~0ull >> (ENCODE_WINDOW - in_window);
    // The line's last byte ends a stretch.
    const uint64_t line_end = in_window < ENCODE_WINDOW ? 1ull << (in_window - 1) : 0;
    const uint64_t ends = (masks.ends | line_end) & inside;
    uint8_t* out = *out_at;
    int32_t copied = start; // the first byte not yet written
    uint64_t pair_ends = ends;
    uint64_t starts = (ends << 1) & inside;
    if (start == base) {
        starts |= 1;
    } else if (ends != 0) {
        // The stretch that began in an earlier window ends here.
        const int end = std::countr_zero(ends);
        out = put_stretch(out, bytes[base + end], base + end + 1 - start);
        copied = base + end + 1;
        pair_ends &= pair_ends - 1;
    }
    const uint64_t literals = ends & starts & ~masks.high;
    pair_ends &= ~literals;
    uint64_t pair_starts = starts & ~literals;
    while (pair_ends != 0) {
        const int32_t stretch_start = base + std::countr_zero(pair_starts);
        const int32_t end = base + std::countr_zero(pair_ends);
        pair_starts &= pair_starts - 1;
        pair_ends &= pair_ends - 1;
        out = put_literals(out, bytes + copied, stretch_start - copied);
        out = put_stretch(out, bytes[end], end + 1 - stretch_start);
        copied = end + 1;
    }
    if (ends != 0) {
        start = base + ENCODE_WINDOW - std::countl_zero(ends);
        out = put_literals(out, bytes + copied, start - copied);
    }
    *out_at = out;
    return start;
}

// Encodes windows from `start` (the first byte of an unwritten stretch)
// while the output buffer has room for one. A stretch still open behind a
// window closes a full run once it reaches 63 bytes, as the writer's rules
// close it. Returns the new start; *out_at moves on.
template <class Items>
inline int32_t encode_windows(const Windows& windows, int32_t start, uint8_t** out_at, const uint8_t* limit) {
    int32_t base = start;
    while (base <= windows.last_base && base < windows.length && limit - *out_at >= ENCODE_WINDOW_ROOM) {
        const int32_t in_window = windows.length - base < ENCODE_WINDOW ? windows.length - base : ENCODE_WINDOW;
        start = Items::window(windows.bytes, base, in_window, start, out_at);
        base += ENCODE_WINDOW;
        const int32_t through = base < windows.length ? base : windows.length;
        while (through - start >= PCX_MAX_RUN) {
            *out_at = put_pair(*out_at, windows.bytes[start], PCX_MAX_RUN);
            start += PCX_MAX_RUN;
        }
    }
    return start;
}

using WindowEncoder = int32_t (*)(const Windows& windows, int32_t start, uint8_t** out_at, const uint8_t* limit);

// The instantiations, one per instruction set.
int32_t encode_windows_portable(const Windows& windows, int32_t start, uint8_t** out_at, const uint8_t* limit);
#if defined(__x86_64__)
int32_t encode_windows_avx2(const Windows& windows, int32_t start, uint8_t** out_at, const uint8_t* limit);
int32_t encode_windows_avx512(const Windows& windows, int32_t start, uint8_t** out_at, const uint8_t* limit);
#endif

// The instantiation of the path in use (codec_path.h).
WindowEncoder window_encoder_in_use();

} // namespace pcximg
