// The bulk of decode_line: whole items taken straight from the stream's
// buffer, 64 input bytes at a time, while enough of them are buffered. One
// algorithm, written once; each instruction set supplies the block
// operations it needs and instantiates it in a function compiled for that
// set.
//
// A `Blocks` type supplies:
//   high_bytes(block)       the bytes C0h-FFh of 64 bytes, as a mask in memory order
//   copy(to, from, bytes)   stores the `bytes` (0-63) at from
//   fill(to, value, bytes)  stores `bytes` (0-63) bytes `value`
//   decode_whole(at, counts, to, room, decoded)
//                           decodes the block at once, or its items up to
//                           the one that reaches `room` (a set may stop at
//                           any item boundary before); returns the input
//                           bytes taken (and the bytes decoded in
//                           *decoded), or 0 to have the items decoded one
//                           by one
//   STORES_EXACTLY          whether copy and fill store no byte beyond `bytes`
//                           (and decode_whole none beyond what it decodes).
// Sets whose stores reach ahead of what they decode work in a scratch
// chunk that is copied out exactly, so that the line buffer never holds a
// byte the item rules did not put there, also when a later read fails;
// a block of 64 literals, which stores exactly what it decodes, goes
// straight into the line.
//
// Internal to the library: decode_line is the only caller.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/dos_file.h"
#include "pcximg/format/pcx_format.h"

namespace pcximg {

inline constexpr int DECODE_BLOCK = 64;
// A block is decoded only when the bytes a copy from anywhere in it reads,
// and the value byte of a pair at its end, are buffered.
inline constexpr ptrdiff_t DECODE_BLOCK_INPUT = 2 * DECODE_BLOCK + 2;
// The scratch chunk of sets that store ahead: at most this many bytes, and
// room for the stores of the last item behind them.
inline constexpr int32_t DECODE_CHUNK = 4096;

// Decodes from buffer + produced, up to length, while a whole block is
// buffered; returns the new number produced. Leaves the stream just behind
// the last item it took.
using BlockDecoder = int32_t (*)(dos::FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length);

// The count bytes of a block that starts at an item boundary, given its
// high bytes (C0h-FFh) as a bit mask in memory order: in every stretch of
// neighbouring high bytes they alternate count, value, starting with a
// count. Adding a stretch's first bit carries through the stretch, so the
// sum keeps exactly the stretches that begin at an odd bit.
inline uint64_t block_count_bytes(uint64_t high) {
    constexpr uint64_t EVEN_BITS = 0x5555555555555555ull;
    const uint64_t starts = high & ~(high << 1);
    const uint64_t odd_starting = high & (high + (starts & EVEN_BITS));
    const uint64_t even_starting = high ^ odd_starting;
    return (even_starting & EVEN_BITS) | (odd_starting & ~EVEN_BITS);
}

// The items of one block, one by one, from the literal at `from` on.
// Returns 1 when the block is done (*at moved behind it), 0 when `stop`
// was reached (*at behind the last item taken).
template <class Blocks>
inline int decode_items(uint8_t** at, uint64_t counts, uint8_t* to, int32_t* out, int32_t stop) {
    const uint8_t* const block = *at;
    int32_t from = 0; // the first literal not yet stored
    for (;;) {
        const int32_t count_at = std::countr_zero(counts); // DECODE_BLOCK when none is left
        // -1 when the last pair's value byte is the first of the next block.
        const int32_t literals = count_at - from < 0 ? 0 : count_at - from;
        const int32_t room = stop - *out;
        if (literals >= room) {
            Blocks::copy(to + *out, block + from, room);
            *at += from + room;
            *out = stop;
            return 0;
        }
        Blocks::copy(to + *out, block + from, literals);
        *out += literals;
        if (counts == 0) {
            break;
        }
        counts &= counts - 1;
        const int32_t count = block[count_at] & PCX_COUNT_MASK;
        const int32_t stored = Blocks::STORES_EXACTLY && count > room - literals ? room - literals : count;
        Blocks::fill(to + *out, block[count_at + 1], stored);
        *out += count;
        from = count_at + 2;
        if (*out >= stop) {
            *at += from;
            return 0;
        }
    }
    *at += from > DECODE_BLOCK ? from : DECODE_BLOCK;
    return 1;
}

// Decodes whole items into `to` until `stop` bytes are out or less than a
// block is buffered. Returns the bytes decoded (more than stop when the
// last run reaches past it: only sets that store ahead keep them) and
// moves *in behind the last item taken.
template <class Blocks>
inline int32_t decode_chunk(uint8_t** in, const uint8_t* end, uint8_t* to, int32_t stop) {
    uint8_t* at = *in;
    int32_t out = 0;
    while (out < stop && end - at >= DECODE_BLOCK_INPUT) {
        const uint64_t high = Blocks::high_bytes(at);
        if (!Blocks::STORES_EXACTLY && high == 0 && out > 0) {
            break; // a block of literals goes straight into the line (decode_blocks)
        }
        const uint64_t counts = high == 0 ? 0 : block_count_bytes(high);
        int32_t decoded = 0;
        const int32_t taken = Blocks::decode_whole(at, counts, to + out, stop - out, &decoded);
        if (taken > 0) {
            at += taken;
            out += decoded;
        } else if (!decode_items<Blocks>(&at, counts, to, &out, stop)) {
            break;
        }
    }
    *in = at;
    return out;
}

template <class Blocks>
inline int32_t decode_blocks(dos::FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length) {
    uint8_t* in = stream->next;
    const uint8_t* const end = stream->limit;
    if constexpr (Blocks::STORES_EXACTLY) {
        if (produced < length) {
            const int32_t out = decode_chunk<Blocks>(&in, end, buffer + produced, length - produced);
            produced = out < length - produced ? produced + out : length;
        }
    } else {
        alignas(DECODE_BLOCK) uint8_t scratch[DECODE_CHUNK + DECODE_BLOCK];
        while (produced < length && end - in >= DECODE_BLOCK_INPUT) {
            const int32_t left = length - produced;
            if (left >= DECODE_BLOCK && Blocks::high_bytes(in) == 0) {
                // 64 literals: stored exactly as they are decoded, so no
                // scratch is needed for them.
                std::memcpy(buffer + produced, in, DECODE_BLOCK);
                in += DECODE_BLOCK;
                produced += DECODE_BLOCK;
                continue;
            }
            const int32_t out = decode_chunk<Blocks>(&in, end, scratch, left < DECODE_CHUNK ? left : DECODE_CHUNK);
            const int32_t kept = out < left ? out : left;
            std::memcpy(buffer + produced, scratch, static_cast<size_t>(kept));
            produced += kept;
        }
    }
    stream->next = in;
    return produced;
}

// The instantiations, one per instruction set.
int32_t decode_blocks_portable(dos::FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length);
#if defined(__x86_64__)
int32_t decode_blocks_avx2(dos::FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length);
int32_t decode_blocks_avx512(dos::FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length);
#endif

// The instantiation of the path in use (codec_path.h).
BlockDecoder block_decoder_in_use();

} // namespace pcximg
