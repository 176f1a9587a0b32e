// The block operations in AVX2 registers (the AVX-512 ones are in
// decode_blocks_avx512.cpp). Each function is compiled for its own
// instruction set only, so the rest of the program runs on any x86-64;
// codec_path.cpp calls them only when the processor has the set.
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

} // namespace

// flatten: the shared algorithm and the block operations are inlined here,
// where the instruction set is allowed.
[[gnu::target(AVX2_SET), gnu::flatten]] int32_t decode_blocks_avx2(FileStream* stream, uint8_t* buffer,
                                                                   int32_t produced, int32_t length) {
    return decode_blocks<Avx2Blocks>(stream, buffer, produced, length);
}

} // namespace pcximg

#endif
