// The block operations in AVX2 and AVX-512 registers. Each function is
// compiled for its own instruction set only, so the rest of the program
// runs on any x86-64; codec_path.cpp calls them only when the processor
// has the set.
#if defined(__x86_64__)

#include "pcximg/format/simd/decode_blocks.h"
#include "pcximg/format/simd/x86_sets.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int HALF_BLOCK = DECODE_BLOCK / 2;
constexpr int SHORT_STORE = 16;               // most literal stretches and runs of pictures fit one such store
constexpr int GROUP_BYTES = 16;               // the input bytes of a group: one lane of a register
constexpr int GROUP_OUTPUT = 2 * GROUP_BYTES; // the output of a group expanded at once
constexpr int GROUPS = DECODE_BLOCK / GROUP_BYTES;

// Scratch-chunk stores: 16 bytes, and the rest of a block when needed.
// A byte is high when bit 6, doubled into bit 7, and bit 7 are both set.
//
// A whole block is decoded at once, in four groups of 16 input bytes:
// every byte's output length (1 for a literal, 0 for a count byte, the
// count for a value byte) is summed along its group, and each output byte
// of a group takes the input byte of the first sum above its place, found
// by halving the sums four times. A group expands into up to 32 bytes, its
// input and its sums copied into both halves of a register. A group of
// more (long runs) stores its items one by one, each as a run. Where the
// line ends in a group, the input is taken through the item that reaches
// the end.
struct Avx2Blocks {
    static constexpr bool STORES_EXACTLY = false;

    [[gnu::target(AVX2_SET)]] static __m256i load(const uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    [[gnu::target(AVX2_SET)]] static void store(uint8_t* to, __m256i bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
    }
    [[gnu::target(AVX2_SET)]] static uint64_t high_bytes(const uint8_t* block) {
        const __m256i low = load(block);
        const __m256i high = load(block + HALF_BLOCK);
        const uint32_t low_mask =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(low, _mm256_add_epi8(low, low))));
        const uint32_t high_mask =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(high, _mm256_add_epi8(high, high))));
        return low_mask | static_cast<uint64_t>(high_mask) << HALF_BLOCK;
    }
    [[gnu::target(AVX2_SET)]] static void copy(uint8_t* to, const uint8_t* from, int32_t bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        if (bytes > SHORT_STORE) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + SHORT_STORE),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + SHORT_STORE)));
            store(to + HALF_BLOCK, load(from + HALF_BLOCK));
        }
    }
    [[gnu::target(AVX2_SET)]] static void fill(uint8_t* to, uint8_t value, int32_t bytes) {
        const __m256i repeated = _mm256_set1_epi8(static_cast<char>(value));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(repeated));
        if (bytes > SHORT_STORE) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + SHORT_STORE), _mm256_castsi256_si128(repeated));
            store(to + HALF_BLOCK, repeated);
        }
    }
    // 32 bits of a mask as 32 bytes, FFh where the bit is set.
    [[gnu::target(AVX2_SET)]] static __m256i byte_mask(uint32_t bits) {
        const __m256i spread = _mm256_shuffle_epi8(
            _mm256_set1_epi32(static_cast<int>(bits)),
            _mm256_setr_epi64x(0, 0x0101010101010101ll, 0x0202020202020202ll, 0x0303030303030303ll));
        const __m256i bit = _mm256_set1_epi64x(0x8040201008040201ll);
        return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    }
    // The 32 bytes one place further on: byte i of the result is byte i - 1
    // of `bytes`, byte 0 the last of `before`.
    [[gnu::target(AVX2_SET)]] static __m256i one_later(__m256i bytes, __m256i before) {
        return _mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, before, 0x03), GROUP_BYTES - 1);
    }
    // The output lengths of 32 bytes, given which are count bytes (and the
    // same of the 32 before them).
    [[gnu::target(AVX2_SET)]] static __m256i output_lengths(__m256i bytes, __m256i counts, __m256i bytes_before,
                                                            __m256i counts_before) {
        const __m256i count_mask = _mm256_set1_epi8(PCX_COUNT_MASK);
        const __m256i run_counts = _mm256_and_si256(counts, _mm256_and_si256(bytes, count_mask));
        const __m256i before_counts = _mm256_and_si256(counts_before, _mm256_and_si256(bytes_before, count_mask));
        const __m256i values = one_later(counts, counts_before);
        const __m256i literals = _mm256_andnot_si256(_mm256_or_si256(counts, values), _mm256_set1_epi8(1));
        return _mm256_or_si256(one_later(run_counts, before_counts), literals);
    }
    // The sums of the output lengths along each group, in place.
    [[gnu::target(AVX2_SET)]] static __m256i prefix_sums(__m256i lengths) {
        __m256i sums = _mm256_add_epi8(lengths, _mm256_slli_si256(lengths, 1));
        sums = _mm256_add_epi8(sums, _mm256_slli_si256(sums, 2));
        sums = _mm256_add_epi8(sums, _mm256_slli_si256(sums, 4));
        return _mm256_add_epi8(sums, _mm256_slli_si256(sums, 8));
    }
    // The first 32 output bytes of a group, from its input and its sums
    // (each in both halves of a register).
    [[gnu::target(AVX2_SET)]] static __m256i expand_group(__m256i group_bytes, __m256i group_sums) {
        const __m256i places = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
        // The group's total is above every place it fills, so the search
        // ends within the first fifteen sums.
        __m256i from = _mm256_setzero_si256();
        for (int step = GROUP_BYTES / 2; step > 0; step /= 2) {
            const __m256i sum =
                _mm256_shuffle_epi8(group_sums, _mm256_add_epi8(from, _mm256_set1_epi8(static_cast<char>(step - 1))));
            from = _mm256_add_epi8(
                from, _mm256_and_si256(_mm256_cmpgt_epi8(places, sum), _mm256_set1_epi8(static_cast<char>(step))));
        }
        return _mm256_shuffle_epi8(group_bytes, from);
    }
    // The input bytes of group `group`, in both halves of a register.
    [[gnu::target(AVX2_SET)]] static __m256i group_input(const uint8_t* block, int group) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + group * GROUP_BYTES)));
    }
    // Stores the output of group `group` (up to 32 bytes), its bytes expanded.
    [[gnu::target(AVX2_SET)]] static void expand_into(uint8_t* to, const uint8_t* block, const uint8_t* sums,
                                                      int group) {
        const __m256i group_sums =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + group * GROUP_BYTES)));
        store(to, expand_group(group_input(block, group), group_sums));
    }
    // Stores the items of group `group` one by one, each as a run, until
    // `room` bytes are out. Returns the bytes out; *through is the byte of
    // the block behind the item that reached `room`, or 0 when none did.
    [[gnu::target(AVX2_SET)]] static int32_t put_items(uint8_t* to, const uint8_t* block, uint64_t counts, int group,
                                                       int32_t room, int* through) {
        const uint64_t values = counts << 1;
        int32_t out = 0;
        *through = 0;
        for (uint32_t left = static_cast<uint16_t>(~counts >> (group * GROUP_BYTES)); left != 0; left &= left - 1) {
            const int at = group * GROUP_BYTES + std::countr_zero(left);
            const __m256i repeated = _mm256_set1_epi8(static_cast<char>(block[at]));
            store(to + out, repeated);
            store(to + out + HALF_BLOCK, repeated);
            out += ((values >> at) & 1) != 0 ? block[at - 1] & PCX_COUNT_MASK : 1;
            if (out >= room) {
                *through = at + 1;
                break;
            }
        }
        return out;
    }
    [[gnu::target(AVX2_SET)]] static int32_t decode_whole(const uint8_t* at, uint64_t counts, uint8_t* to, int32_t room,
                                                          int32_t* decoded) {
        const __m256i low = load(at);
        const __m256i high = load(at + HALF_BLOCK);
        if (counts == 0) {
            store(to, low);
            store(to + HALF_BLOCK, high);
            *decoded = room < DECODE_BLOCK ? room : DECODE_BLOCK;
            return *decoded;
        }
        // A count byte at the end, its value the next block's first, has no
        // value here and so an output length of 0.
        const __m256i low_counts = byte_mask(static_cast<uint32_t>(counts));
        const __m256i high_counts = byte_mask(static_cast<uint32_t>(counts >> HALF_BLOCK));
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low_lengths = output_lengths(low, low_counts, zero, zero);
        const __m256i high_lengths = output_lengths(high, high_counts, low, low_counts);
        const __m256i low_sums = prefix_sums(low_lengths);
        const __m256i high_sums = prefix_sums(high_lengths);
        // Each group's total, in both quarters of its half.
        const __m256i low_quarters = _mm256_sad_epu8(low_lengths, zero);
        const __m256i high_quarters = _mm256_sad_epu8(high_lengths, zero);
        alignas(HALF_BLOCK) uint64_t group_lengths[2 * GROUPS];
        store(reinterpret_cast<uint8_t*>(group_lengths),
              _mm256_add_epi64(low_quarters, _mm256_shuffle_epi32(low_quarters, _MM_SHUFFLE(1, 0, 3, 2))));
        store(reinterpret_cast<uint8_t*>(group_lengths + GROUPS),
              _mm256_add_epi64(high_quarters, _mm256_shuffle_epi32(high_quarters, _MM_SHUFFLE(1, 0, 3, 2))));
        int32_t length[GROUPS];
        for (int group = 0; group < GROUPS; ++group) {
            length[group] = static_cast<int32_t>(group_lengths[2 * group]);
        }
        int32_t out = length[0] + length[1] + length[2] + length[3];
        if (out < room && length[0] <= GROUP_OUTPUT && length[1] <= GROUP_OUTPUT && length[2] <= GROUP_OUTPUT &&
            length[3] <= GROUP_OUTPUT) {
            // The common case, each group from registers.
            uint8_t* group_to = to;
            store(group_to, expand_group(group_input(at, 0), _mm256_permute2x128_si256(low_sums, low_sums, 0x00)));
            group_to += length[0];
            store(group_to, expand_group(group_input(at, 1), _mm256_permute2x128_si256(low_sums, low_sums, 0x11)));
            group_to += length[1];
            store(group_to, expand_group(group_input(at, 2), _mm256_permute2x128_si256(high_sums, high_sums, 0x00)));
            group_to += length[2];
            store(group_to, expand_group(group_input(at, 3), _mm256_permute2x128_si256(high_sums, high_sums, 0x11)));
            *decoded = out;
            return DECODE_BLOCK - static_cast<int32_t>(counts >> (DECODE_BLOCK - 1));
        }
        alignas(HALF_BLOCK) uint8_t sums[DECODE_BLOCK];
        store(sums, low_sums);
        store(sums + HALF_BLOCK, high_sums);
        // The groups wholly before the line's end, and the one it ends in.
        int whole = GROUPS;
        if (out >= room) {
            whole = 0;
            out = 0;
            while (out + length[whole] < room) {
                out += length[whole];
                ++whole;
            }
        }
        uint8_t* group_to = to;
        for (int group = 0; group < whole; ++group) {
            if (length[group] <= GROUP_OUTPUT) {
                expand_into(group_to, at, sums, group);
            } else {
                int through = 0;
                put_items(group_to, at, counts, group, room, &through);
            }
            group_to += length[group];
        }
        if (whole == GROUPS) {
            *decoded = out;
            return DECODE_BLOCK - static_cast<int32_t>(counts >> (DECODE_BLOCK - 1));
        }
        // The line ends in group `whole`: the input is taken through the
        // item that reaches its end.
        const int group_at = whole * GROUP_BYTES;
        if (length[whole] > GROUP_OUTPUT) {
            int through = 0;
            *decoded = out + put_items(group_to, at, counts, whole, room - out, &through);
            return through;
        }
        // The first byte whose sum along the group reaches the room left.
        expand_into(group_to, at, sums, whole);
        const __m128i group_sums = _mm_load_si128(reinterpret_cast<const __m128i*>(sums + group_at));
        const uint32_t reaching = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpgt_epi8(group_sums, _mm_set1_epi8(static_cast<char>(room - out - 1)))));
        const int last = std::countr_zero(reaching);
        *decoded = out + sums[group_at + last];
        return group_at + last + 1;
    }
};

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
            const int32_t kept = room < DECODE_BLOCK ? room : DECODE_BLOCK;
            _mm512_mask_storeu_epi8(to, first_bytes(kept), bytes);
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
[[gnu::target(AVX2_SET), gnu::flatten]] int32_t decode_blocks_avx2(FileStream* stream, uint8_t* buffer,
                                                                   int32_t produced, int32_t length) {
    return decode_blocks<Avx2Blocks>(stream, buffer, produced, length);
}

[[gnu::target(AVX512_SET), gnu::flatten]] int32_t decode_blocks_avx512(FileStream* stream, uint8_t* buffer,
                                                                       int32_t produced, int32_t length) {
    return decode_blocks<Avx512Blocks>(stream, buffer, produced, length);
}

} // namespace pcximg

#endif
