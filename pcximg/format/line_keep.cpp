#include "pcximg/format/line_keep.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr uint64_t TOP_BITS = 0x8080808080808080ull;
constexpr uint64_t ONE_IN_EACH_BYTE = 0x0101010101010101ull;
constexpr int WORD_BYTES = 8;
constexpr int BLOCK_BYTES = 64;

// How far the items taken reach: `at` is where the last item taken ends in
// the decoded line. When that item is a run reaching past the stretch it
// was taken for, `value` is its byte, for the stretch it reaches into.
struct LineCursor {
    int32_t at;
    uint8_t value;
};

// Eight bytes in memory order, byte 0 lowest.
uint64_t load_word(const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, WORD_BYTES);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// Marks, in bit 7 of each byte, the bytes C0h-FFh of word.
uint64_t high_bytes_in(uint64_t word) { return word & (word << 1) & TOP_BITS; }

// The two steps of a block that read its bytes: which are C0h-FFh, and
// the sum of the counts of its count bytes.
#if defined(__SSE2__)
// SSE2, which every x86-64 processor has, takes 16 bytes at once.

// The bytes C0h-FFh of the 64 bytes at `in`, as a bit mask in memory order
// (bit 6 moved to bit 7 by adding each byte to itself).
uint64_t high_bytes_of_block(const uint8_t* in) {
    uint64_t high = 0;
    for (int k = 0; k < BLOCK_BYTES / 16; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
        const auto marks = static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))));
        high |= static_cast<uint64_t>(marks) << (16 * k);
    }
    return high;
}

// The sum of the counts of the count bytes that `counts` marks among the 64
// bytes at `in`: 16 bits of `counts` spread over 16 bytes as masks, the
// selected counts added by a sum of absolute differences.
int32_t run_bytes_of_block(const uint8_t* in, uint64_t counts) {
    const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i count_mask = _mm_set1_epi8(PCX_COUNT_MASK);
    __m128i sums = _mm_setzero_si128();
    for (int k = 0; k < BLOCK_BYTES / 16; ++k) {
        const __m128i marks = _mm_cvtsi32_si128(static_cast<int>((counts >> (16 * k)) & 0xFFFF));
        __m128i spread = _mm_unpacklo_epi8(marks, marks); // the low byte twice, the high byte twice
        spread = _mm_unpacklo_epi16(spread, spread);
        spread = _mm_unpacklo_epi32(spread, spread); // the low byte 8 times, the high byte 8 times
        const __m128i selected = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
        const __m128i runs = _mm_and_si128(_mm_and_si128(bytes, count_mask), selected);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(runs, _mm_setzero_si128()));
    }
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
}
#else
// In 64-bit words elsewhere.
constexpr uint64_t EVEN_BYTES = 0x00FF00FF00FF00FFull;
constexpr int BLOCK_WORDS = BLOCK_BYTES / WORD_BYTES;

// For each of eight bits, a byte 3Fh where it is set: the count of a count
// byte, kept by one AND.
constexpr std::array<uint64_t, 256> COUNT_MASKS = [] {
    std::array<uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned byte = 0; byte < 8; ++byte) {
            if (bits & (1u << byte)) {
                masks[bits] |= uint64_t{PCX_COUNT_MASK} << (8 * byte);
            }
        }
    }
    return masks;
}();

// The bytes C0h-FFh of the 64 bytes at `in`, as a bit mask in memory order:
// a word's eight marks gathered by a multiplier that moves the mark of
// byte i to bit 56 + i, no two of its partial products meeting in one bit.
uint64_t high_bytes_of_block(const uint8_t* in) {
    uint64_t high = 0;
    for (int k = 0; k < BLOCK_WORDS; ++k) {
        const uint64_t marks = high_bytes_in(load_word(in + k * WORD_BYTES));
        high |= (((marks >> 7) * 0x0102040810204080ull) >> 56) << (k * WORD_BYTES);
    }
    return high;
}

// The sum of the counts of the count bytes that `counts` marks among the 64
// bytes at `in`: four words' counts (at most 4 x 63 a byte) added byte by
// byte, then in 16-bit lanes.
int32_t run_bytes_of_block(const uint8_t* in, uint64_t counts) {
    uint64_t lanes = 0;
    for (int half = 0; half < 2; ++half) {
        uint64_t sums = 0;
        for (int k = 4 * half; k < 4 * half + 4; ++k) {
            sums += load_word(in + k * WORD_BYTES) & COUNT_MASKS[(counts >> (k * WORD_BYTES)) & 0xFF];
        }
        lanes += (sums & EVEN_BYTES) + ((sums >> 8) & EVEN_BYTES);
    }
    return static_cast<int32_t>((lanes * 0x0001000100010001ull) >> 48);
}
#endif

// The bits set in `bits`, in 64-bit words (the portable build has no
// population count instruction to call).
int32_t bits_set(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int32_t>((bits * ONE_IN_EACH_BYTE) >> 56);
}

// The count bytes of a block that starts at an item boundary, given its
// bytes C0h-FFh as a bit mask in memory order: in every stretch of
// neighbouring high bytes they alternate count, value, starting with a
// count. Adding a stretch's first bit carries through the stretch, so the
// sum keeps exactly the stretches that begin at an odd bit.
uint64_t count_bytes_of(uint64_t high) {
    constexpr uint64_t EVEN_BITS = 0x5555555555555555ull;
    const uint64_t starts = high & ~(high << 1);
    const uint64_t odd_starting = high & (high + (starts & EVEN_BITS));
    const uint64_t even_starting = high ^ odd_starting;
    return (even_starting & EVEN_BITS) | (odd_starting & ~EVEN_BITS);
}

// The decoded length of the items that start in the 64 bytes at `in`, the
// first of them at byte `value_first` (1 when byte 0 is the value byte of
// a count byte that ends the block before); *value_next becomes 1 when the
// last byte is a count byte, whose value byte is the next block's first.
int32_t block_length(const uint8_t* in, uint64_t value_first, uint64_t* value_next) {
    const uint64_t counts = count_bytes_of(high_bytes_of_block(in) & ~value_first);
    const int32_t run_bytes = run_bytes_of_block(in, counts);
    const int32_t count_bytes = bits_set(counts);
    // Every byte is a literal but for the pairs: each takes its count byte
    // and its value byte, which lies in the next block for the last byte;
    // a value byte at the start belongs to a pair of the block before.
    *value_next = counts >> 63;
    return BLOCK_BYTES - 2 * count_bytes + static_cast<int32_t>(*value_next) - static_cast<int32_t>(value_first) +
           run_bytes;
}

// Takes whole items straight from the stream's buffer, without storing
// them, while they are buffered and the cursor is short of `end`: blocks
// of 64 bytes at once while every item starting in a block ends short of
// `end`, then item by item. The same items, in the same order, that
// decode_line takes. The blocks follow one another without waiting for the
// length of the one before: only whether it ended on a count byte.
void walk_buffered(FileStream* stream, LineCursor* cursor, int32_t end) {
    uint8_t* in = stream->next;
    const uint8_t* const limit = stream->limit;
    int32_t at = cursor->at;
    uint64_t value_first = 0;
    while (at < end && limit - in >= BLOCK_BYTES) {
        uint64_t value_next = 0;
        const int32_t length = block_length(in, value_first, &value_next);
        // Items of no bytes after `end` is reached are not taken: the block
        // goes at once only when every item starting in it starts short of it.
        if (length >= end - at) {
            break;
        }
        in += BLOCK_BYTES;
        at += length;
        value_first = value_next;
    }
    if (value_first) {
        // Go back to the count byte of the pair the last block ended in.
        --in;
        at -= in[0] & PCX_COUNT_MASK;
    }
    while (at < end) {
        const ptrdiff_t available = limit - in;
        if (available >= WORD_BYTES && end - at >= WORD_BYTES) {
            const uint64_t marks = high_bytes_in(load_word(in));
            const int literals = marks == 0 ? WORD_BYTES : std::countr_zero(marks) / 8;
            in += literals;
            at += literals;
            if (marks == 0) {
                continue;
            }
            if (limit - in < 2) {
                break;
            }
        } else if (available < 1) {
            break;
        } else if ((in[0] & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            ++in;
            ++at;
            continue;
        } else if (available < 2) {
            break;
        }
        at += in[0] & PCX_COUNT_MASK;
        cursor->value = in[1];
        in += 2;
    }
    cursor->at = at;
    stream->next = in;
}

// Stores a run of `count` bytes `value` at the cursor, cut at `end`, and
// moves the cursor behind the whole run.
void store_run(uint8_t* buffer, LineCursor* cursor, int32_t end, int count, uint8_t value) {
    const int32_t left = end - cursor->at;
    const int32_t stored = count < left ? count : left;
    std::memset(buffer + cursor->at, value, static_cast<size_t>(stored));
    cursor->at += count;
    cursor->value = value;
}

// As walk_buffered, storing the items' bytes short of `end`, item by item
// (what is kept is at most a screen's width).
void store_buffered(FileStream* stream, uint8_t* buffer, LineCursor* cursor, int32_t end) {
    uint8_t* in = stream->next;
    const uint8_t* const limit = stream->limit;
    while (cursor->at < end) {
        const ptrdiff_t available = limit - in;
        if (available < 1) {
            break;
        }
        const uint8_t byte = in[0];
        if ((byte & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            buffer[cursor->at++] = byte;
            ++in;
            continue;
        }
        if (available < 2) {
            break;
        }
        store_run(buffer, cursor, end, byte & PCX_COUNT_MASK, in[1]);
        in += 2;
    }
    stream->next = in;
}

// Takes items until the cursor reaches `end`, storing their bytes short of
// `end` when buffer is not null. 1, or 0 when the file ends or a read fails
// first.
int take_items(FileStream* stream, uint8_t* buffer, LineCursor* cursor, int32_t end) {
    while (cursor->at < end) {
        if (buffer != nullptr) {
            store_buffered(stream, buffer, cursor, end);
        } else {
            walk_buffered(stream, cursor, end);
        }
        if (cursor->at >= end) {
            break;
        }
        // The buffer ran dry inside an item: take it through the byte operations.
        const int byte = file_get_byte(stream);
        if (byte == FILE_EOF) {
            return 0;
        }
        if ((byte & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            if (buffer != nullptr) {
                buffer[cursor->at] = static_cast<uint8_t>(byte);
            }
            ++cursor->at;
            continue;
        }
        const int value = file_get_byte(stream);
        if (value == FILE_EOF) {
            return 0;
        }
        if (buffer != nullptr) {
            store_run(buffer, cursor, end, byte & PCX_COUNT_MASK, static_cast<uint8_t>(value));
        } else {
            cursor->at += byte & PCX_COUNT_MASK;
            cursor->value = static_cast<uint8_t>(value);
        }
    }
    return 1;
}

} // namespace

int decode_line_kept(ImageFile* image, uint8_t* buffer, int32_t length, LineKeep keep) {
    FileStream* stream = image->stream;
    LineCursor cursor{0, 0};
    for (int32_t part = 0; part < keep.parts; ++part) {
        const int32_t start = part * keep.stride;
        const int32_t kept_end = start + keep.kept;
        if (!take_items(stream, nullptr, &cursor, start)) {
            image->status = Status::CUT_SHORT;
            return 0;
        }
        // A run taken before the kept bytes may reach into them.
        const int32_t reached = cursor.at < kept_end ? cursor.at : kept_end;
        if (reached > start) {
            std::memset(buffer + start, cursor.value, static_cast<size_t>(reached - start));
        }
        if (!take_items(stream, buffer, &cursor, kept_end)) {
            image->status = Status::CUT_SHORT;
            return 0;
        }
    }
    if (!take_items(stream, nullptr, &cursor, length)) {
        image->status = Status::CUT_SHORT;
        return 0;
    }
    return 1;
}

} // namespace pcximg
