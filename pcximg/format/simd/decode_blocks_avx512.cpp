// The block operations in AVX-512 registers (F, BW, VBMI and VBMI2),
// compiled for that set only, so the rest of the program runs on any
// x86-64; codec_path.cpp calls them only when the processor has the set.
#if defined(__x86_64__)

#include "pcximg/format/simd/decode_blocks.h"
#include "pcximg/format/simd/x86_sets.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

// Byte indexes for the permutes of the whole-block decoding.
constexpr int SLOT_SIZE = 4; // a token may repeat up to this many times in the groups
constexpr int GROUP_TOKENS = DECODE_BLOCK / SLOT_SIZE;

struct ByteIndexes {
    alignas(DECODE_BLOCK) uint8_t previous[DECODE_BLOCK];   // byte i - 1
    alignas(DECODE_BLOCK) uint8_t next[DECODE_BLOCK];       // byte i + 1
    alignas(DECODE_BLOCK) uint8_t slot_token[DECODE_BLOCK]; // the token of slot i of a group
    alignas(DECODE_BLOCK) uint8_t slot_rank[DECODE_BLOCK];  // which of its repeats slot i is
};

constexpr ByteIndexes make_byte_indexes() {
    ByteIndexes indexes{};
    for (int i = 0; i < DECODE_BLOCK; ++i) {
        indexes.previous[i] = static_cast<uint8_t>((i + DECODE_BLOCK - 1) % DECODE_BLOCK);
        indexes.next[i] = static_cast<uint8_t>((i + 1) % DECODE_BLOCK);
        indexes.slot_token[i] = static_cast<uint8_t>(i / SLOT_SIZE);
        indexes.slot_rank[i] = static_cast<uint8_t>(i % SLOT_SIZE);
    }
    return indexes;
}

constexpr ByteIndexes BYTE_INDEXES = make_byte_indexes();

// Exact stores through byte masks, straight into the line buffer. A whole
// block is decoded at once: its tokens (literals and run values, the count
// bytes dropped) are gathered with their repeats, and groups of 16 tokens
// are spread into four slots each, of which the first `repeats` are kept
// (compressed together): one group is up to 64 bytes of output. A run of
// five to eight bytes is two tokens, in the places of its count byte and
// its value byte; a token that still repeats more than four times is
// stored as a run of its own. Where
// the line ends inside the block, the token that reaches its end is found
// from the slots, and the input is taken up to that token's byte.
struct Avx512Blocks {
    static constexpr bool STORES_EXACTLY = true;

    [[gnu::target(AVX512_SET)]] static __m512i load(const uint8_t* at) { return _mm512_load_si512(at); }
    [[gnu::target(AVX512_SET)]] static __mmask64 first_bytes(int32_t bytes) {
        return _bzhi_u64(~0ull, static_cast<unsigned>(bytes));
    }
    [[gnu::target(AVX512_SET)]] static uint64_t high_bytes(const uint8_t* block) {
        return _mm512_cmpge_epu8_mask(_mm512_loadu_si512(block), _mm512_set1_epi8(static_cast<char>(PCX_RUN_FLAG)));
    }
    [[gnu::target(AVX512_SET)]] static void copy(uint8_t* to, const uint8_t* from, int32_t bytes) {
        _mm512_mask_storeu_epi8(to, first_bytes(bytes), _mm512_loadu_si512(from));
    }
    [[gnu::target(AVX512_SET)]] static void fill(uint8_t* to, uint8_t value, int32_t bytes) {
        _mm512_mask_storeu_epi8(to, first_bytes(bytes), _mm512_set1_epi8(static_cast<char>(value)));
    }
    // Where the line ends inside the block, at the token of index `token`:
    // the input taken runs up to and including that token's byte, and its
    // value byte when it is the first half of a run.
    [[gnu::target(AVX512_SET)]] static int32_t taken_through(uint64_t tokens, uint64_t halved, int token) {
        const int at = std::countr_zero(_pdep_u64(1ull << token, tokens));
        return at + 1 + static_cast<int>((halved >> at) & 1);
    }
    [[gnu::target(AVX512_SET)]] static int32_t decode_whole(const uint8_t* at, uint64_t counts, uint8_t* to,
                                                            int32_t room, int32_t* decoded) {
        const __m512i bytes = _mm512_loadu_si512(at);
        if (counts == 0) {
            // A whole block of literals in a plain store: a masked one costs more.
            const int32_t kept = room < DECODE_BLOCK ? room : DECODE_BLOCK;
            if (kept == DECODE_BLOCK) {
                _mm512_storeu_si512(to, bytes);
            } else {
                _mm512_mask_storeu_epi8(to, first_bytes(kept), bytes);
            }
            *decoded = kept;
            return kept;
        }
        // A pair whose value byte is the next block's first is left to that block.
        const unsigned split = static_cast<unsigned>(counts >> (DECODE_BLOCK - 1));
        const uint64_t taken = ~0ull >> split;
        const uint64_t pairs = counts & taken;
        // A run of five to eight is two tokens: the count byte's place takes
        // four of it, the value byte's place the rest.
        const __m512i count_mask = _mm512_set1_epi8(PCX_COUNT_MASK);
        const __m512i four = _mm512_set1_epi8(SLOT_SIZE);
        const __m512i beyond_four =
            _mm512_sub_epi8(_mm512_and_si512(bytes, count_mask), _mm512_set1_epi8(SLOT_SIZE + 1));
        const uint64_t halved = pairs & _mm512_cmplt_epu8_mask(beyond_four, four);
        const uint64_t tokens = (taken & ~pairs) | halved;
        const __m512i previous =
            _mm512_and_si512(_mm512_permutexvar_epi8(load(BYTE_INDEXES.previous), bytes), count_mask);
        const __m512i value_repeats = _mm512_mask_sub_epi8(previous, halved << 1, previous, four);
        const __m512i repeats =
            _mm512_mask_mov_epi8(_mm512_mask_blend_epi8(pairs << 1, _mm512_set1_epi8(1), value_repeats), halved, four);
        const __m512i values = _mm512_mask_permutexvar_epi8(bytes, halved, load(BYTE_INDEXES.next), bytes);
        const __m512i token_bytes = _mm512_maskz_compress_epi8(tokens, values);
        const __m512i token_repeats = _mm512_maskz_compress_epi8(tokens, repeats);
        const int token_count = std::popcount(tokens);
        uint64_t long_runs = _mm512_cmpgt_epu8_mask(token_repeats, _mm512_set1_epi8(SLOT_SIZE));
        const __m512i slot_token = load(BYTE_INDEXES.slot_token);
        const __m512i slot_rank = load(BYTE_INDEXES.slot_rank);
        int32_t out = 0;
        int first = 0; // the first token not yet stored
        for (;;) {
            const int stretch_end = long_runs != 0 ? std::countr_zero(long_runs) : token_count;
            for (int group = first; group < stretch_end; group += GROUP_TOKENS) {
                const __m512i index = _mm512_add_epi8(slot_token, _mm512_set1_epi8(static_cast<char>(group)));
                const int in_group = stretch_end - group < GROUP_TOKENS ? stretch_end - group : GROUP_TOKENS;
                const uint64_t slots =
                    _mm512_cmpgt_epu8_mask(_mm512_permutexvar_epi8(index, token_repeats), slot_rank) &
                    first_bytes(SLOT_SIZE * in_group);
                const __m512i group_bytes =
                    _mm512_maskz_compress_epi8(slots, _mm512_permutexvar_epi8(index, token_bytes));
                const int32_t stored = std::popcount(slots);
                if (stored >= room - out) {
                    const int32_t kept = room - out;
                    _mm512_mask_storeu_epi8(to + out, first_bytes(kept), group_bytes);
                    *decoded = room;
                    const int last_slot = std::countr_zero(_pdep_u64(1ull << (kept - 1), slots));
                    return taken_through(tokens, halved, group + last_slot / SLOT_SIZE);
                }
                _mm512_mask_storeu_epi8(to + out, first_bytes(stored), group_bytes);
                out += stored;
            }
            if (long_runs == 0) {
                break;
            }
            const __m512i run_at = _mm512_set1_epi8(static_cast<char>(stretch_end));
            const int32_t count =
                _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi8(run_at, token_repeats))) & 0xFF;
            const __m512i run = _mm512_permutexvar_epi8(run_at, token_bytes);
            if (count >= room - out) {
                _mm512_mask_storeu_epi8(to + out, first_bytes(room - out), run);
                *decoded = room;
                return taken_through(tokens, halved, stretch_end);
            }
            _mm512_mask_storeu_epi8(to + out, first_bytes(count), run);
            out += count;
            first = stretch_end + 1;
            long_runs &= long_runs - 1;
        }
        *decoded = out;
        return DECODE_BLOCK - static_cast<int32_t>(split);
    }
};

} // namespace

// flatten: the shared algorithm and the block operations are inlined here,
// where the instruction set is allowed.
[[gnu::target(AVX512_SET), gnu::flatten]] int32_t decode_blocks_avx512(FileStream* stream, uint8_t* buffer,
                                                                       int32_t produced, int32_t length) {
    return decode_blocks<Avx512Blocks>(stream, buffer, produced, length);
}

} // namespace pcximg

#endif
