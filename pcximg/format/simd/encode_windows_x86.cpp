// A window's items in AVX2 and AVX-512 registers, each compiled for its own
// instruction set only; codec_path.cpp calls them only when the processor
// has the set.
#if defined(__x86_64__)

#include "pcximg/format/simd/encode_windows.h"
#include "pcximg/format/simd/x86_sets.h"

namespace pcximg {

namespace {

constexpr int HALF_WINDOW = ENCODE_WINDOW / 2;
constexpr uint64_t EVEN_BITS = 0x5555555555555555ull;

constexpr int GROUP_BYTES = 8; // the window's bytes a shuffle table covers
constexpr int GROUP_SLOTS = 1 << GROUP_BYTES;
constexpr uint8_t SHUFFLE_ZERO = 0x80;
// A window with no more stretch ends than this (a drawing's long runs) is
// quicker written stretch by stretch than group by group.
constexpr int FEW_STRETCHES = 4;

// Shuffles indexed by eight bits: the places of the set bits in order, and
// the items of eight stretches (count byte and value side by side) with the
// count bytes of the stretches whose bit is clear dropped.
struct GroupShuffles {
    alignas(GROUP_BYTES) uint8_t set_bits[GROUP_SLOTS][GROUP_BYTES];
    alignas(2 * GROUP_BYTES) uint8_t kept_items[GROUP_SLOTS][2 * GROUP_BYTES];
};

constexpr GroupShuffles make_group_shuffles() {
    GroupShuffles shuffles{};
    for (int bits = 0; bits < GROUP_SLOTS; ++bits) {
        int set = 0;
        int item = 0;
        for (int at = 0; at < GROUP_BYTES; ++at) {
            if ((bits >> at) & 1) {
                shuffles.set_bits[bits][set++] = static_cast<uint8_t>(at);
                shuffles.kept_items[bits][item++] = static_cast<uint8_t>(2 * at);
            }
            shuffles.kept_items[bits][item++] = static_cast<uint8_t>(2 * at + 1);
        }
        for (; set < GROUP_BYTES; ++set) {
            shuffles.set_bits[bits][set] = SHUFFLE_ZERO;
        }
        for (; item < 2 * GROUP_BYTES; ++item) {
            shuffles.kept_items[bits][item] = SHUFFLE_ZERO;
        }
    }
    return shuffles;
}

constexpr GroupShuffles GROUP_SHUFFLES = make_group_shuffles();

// The stretches of a window eight bytes at a time: the ends in a group of
// eight give, through a table, their places and values; each end's length
// is its place less the place of the end before it; the count bytes of
// single low bytes are dropped from the items through a second table. A
// stretch begun in an earlier window first closes its full run; a window
// of a few stretches, and one that is one stretch of 64 bytes, is written
// stretch by stretch.
struct Avx2Items {
    [[gnu::target(AVX2_SET)]] static __m256i load(const uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    [[gnu::target(AVX2_SET)]] static __m128i load_eight(const uint8_t* at) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    }
    [[gnu::target(AVX2_SET)]] static uint64_t mask_of(__m256i low, __m256i high) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << HALF_WINDOW;
    }
    // The items of the stretches ending in group `group` of the window;
    // `before` is the place of the last end before the group (negative when
    // it lies in an earlier window).
    [[gnu::target(AVX2_SET)]] static uint8_t* put_group(uint8_t* out, const uint8_t* window, int group, uint32_t ends,
                                                        int before) {
        const int first = group * GROUP_BYTES;
        const __m128i places_in_group = load_eight(GROUP_SHUFFLES.set_bits[ends]);
        const __m128i values = _mm_shuffle_epi8(load_eight(window + first), places_in_group);
        const __m128i places = _mm_add_epi8(places_in_group, _mm_set1_epi8(static_cast<char>(first)));
        const __m128i places_before = _mm_or_si128(_mm_slli_si128(places, 1), _mm_cvtsi32_si128(before & 0xFF));
        const __m128i lengths = _mm_sub_epi8(places, places_before);
        const __m128i low_values =
            _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(static_cast<char>(PCX_RUN_FLAG - 1))), values);
        const __m128i literals = _mm_and_si128(_mm_cmpeq_epi8(lengths, _mm_set1_epi8(1)), low_values);
        const int stretches = std::popcount(ends);
        const uint32_t pairs = ~static_cast<uint32_t>(_mm_movemask_epi8(literals)) & ((1u << stretches) - 1);
        const __m128i items =
            _mm_unpacklo_epi8(_mm_or_si128(lengths, _mm_set1_epi8(static_cast<char>(PCX_RUN_FLAG))), values);
        const __m128i kept =
            _mm_shuffle_epi8(items, _mm_load_si128(reinterpret_cast<const __m128i*>(GROUP_SHUFFLES.kept_items[pairs])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), kept);
        return out + stretches + std::popcount(pairs);
    }
    [[gnu::target(AVX2_SET)]] static int32_t window(const uint8_t* bytes, int32_t base, int32_t in_window,
                                                    int32_t start, uint8_t** out_at) {
        const uint8_t* const window = bytes + base;
        const __m256i low = load(window);
        const __m256i high = load(window + HALF_WINDOW);
        const uint64_t equal =
            mask_of(_mm256_cmpeq_epi8(low, load(window + 1)), _mm256_cmpeq_epi8(high, load(window + HALF_WINDOW + 1)));
        const uint64_t inside = ~0ull >> (ENCODE_WINDOW - in_window);
        const uint64_t line_end = in_window < ENCODE_WINDOW ? 1ull << (in_window - 1) : 0;
        const uint64_t ends = (~equal | line_end) & inside;
        if (ends == 0) {
            return start;
        }
        if (std::popcount(ends) <= FEW_STRETCHES) {
            return window_stretch_by_stretch(bytes, base, in_window, start, out_at);
        }
        uint8_t* out = *out_at;
        int32_t first_start = start;
        const int32_t first_end = base + std::countr_zero(ends);
        if (start != base && first_end + 1 - start > PCX_MAX_RUN) {
            // The stretch that began in an earlier window has a full run behind it.
            out = put_pair(out, bytes[start], PCX_MAX_RUN);
            first_start += PCX_MAX_RUN;
        }
        if (first_end + 1 - first_start > PCX_MAX_RUN) {
            // One stretch fills the window from its first byte.
            *out_at = out;
            return window_stretch_by_stretch(bytes, base, in_window, first_start, out_at);
        }
        const uint64_t high_bytes = mask_of(_mm256_and_si256(low, _mm256_add_epi8(low, low)),
                                            _mm256_and_si256(high, _mm256_add_epi8(high, high)));
        const uint64_t singles = ends & ((ends << 1) | 1);
        if (start == base && (ends & ~(singles & ~high_bytes)) == 0) {
            // Single low bytes only, up to the stretch still open: the window as it is.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + HALF_WINDOW), high);
            *out_at = out + std::popcount(ends);
        } else {
            const int first_before = first_start - base - 1;
            for (int group = 0; group < ENCODE_WINDOW / GROUP_BYTES; ++group) {
                const int first = group * GROUP_BYTES;
                const uint64_t ends_before = group == 0 ? 0 : ends & (~0ull >> (ENCODE_WINDOW - first));
                const int before = ends_before == 0 ? first_before : ENCODE_WINDOW - 1 - std::countl_zero(ends_before);
                out = put_group(out, window, group, static_cast<uint8_t>(ends >> first), before);
            }
            *out_at = out;
        }
        return base + ENCODE_WINDOW - std::countl_zero(ends);
    }
};

struct ByteIndexes {
    alignas(ENCODE_WINDOW) uint8_t iota[ENCODE_WINDOW];
    // Count byte and value of stretch j side by side: j, then 64 + j.
    alignas(ENCODE_WINDOW) uint8_t first_items[ENCODE_WINDOW]; // stretches 0-31
    alignas(ENCODE_WINDOW) uint8_t last_items[ENCODE_WINDOW];  // stretches 32-63
};

constexpr ByteIndexes make_byte_indexes() {
    ByteIndexes indexes{};
    for (int i = 0; i < ENCODE_WINDOW; ++i) {
        const int stretch = i / 2;
        const int from_values = i % 2 == 1 ? ENCODE_WINDOW : 0;
        indexes.iota[i] = static_cast<uint8_t>(i);
        indexes.first_items[i] = static_cast<uint8_t>(stretch + from_values);
        indexes.last_items[i] = static_cast<uint8_t>(HALF_WINDOW + stretch + from_values);
    }
    return indexes;
}

constexpr ByteIndexes BYTE_INDEXES = make_byte_indexes();

// All stretches of a window at once: the ends and starts of the stretches
// are gathered into two lists, which give each stretch's length; each
// stretch is a count byte and its value side by side, and the count bytes
// of single low bytes are dropped as the items are compressed together. A
// stretch begun in an earlier window first closes its full run; a window
// that is one stretch of 64 bytes is written stretch by stretch.
struct VectorItems {
    [[gnu::target(AVX512_SET)]] static __m512i load(const uint8_t* at) { return _mm512_load_si512(at); }
    // Compresses the items of 32 stretches by `kept` and stores them.
    [[gnu::target(AVX512_SET)]] static uint8_t* put_items(uint8_t* out, __m512i items, uint64_t kept) {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, items));
        return out + std::popcount(kept);
    }
    [[gnu::target(AVX512_SET)]] static int32_t window(const uint8_t* bytes, int32_t base, int32_t in_window,
                                                      int32_t start, uint8_t** out_at) {
        const __m512i window_bytes = _mm512_loadu_si512(bytes + base);
        const uint64_t inside = ~0ull >> (ENCODE_WINDOW - in_window);
        const uint64_t line_end = in_window < ENCODE_WINDOW ? 1ull << (in_window - 1) : 0;
        const uint64_t ends =
            (_mm512_cmpneq_epi8_mask(window_bytes, _mm512_loadu_si512(bytes + base + 1)) | line_end) & inside;
        if (ends == 0) {
            return start;
        }
        uint8_t* out = *out_at;
        int32_t first_start = start;
        if (start != base && base + std::countr_zero(ends) + 1 - start > PCX_MAX_RUN) {
            // The stretch that began in an earlier window has a full run behind it.
            out = put_pair(out, bytes[start], PCX_MAX_RUN);
            first_start += PCX_MAX_RUN;
        }
        const uint64_t starts = (ends << 1 | (start == base ? 1 : 0)) & inside;
        const __m512i iota = load(BYTE_INDEXES.iota);
        __m512i first_bytes = _mm512_maskz_compress_epi8(starts, iota);
        if (start != base) {
            // The stretch that began in an earlier window: its start first.
            first_bytes = _mm512_mask_set1_epi8(_mm512_maskz_expand_epi8(~1ull, first_bytes), 1,
                                                static_cast<char>(first_start - base));
        }
        const __m512i lengths =
            _mm512_add_epi8(_mm512_sub_epi8(_mm512_maskz_compress_epi8(ends, iota), first_bytes), _mm512_set1_epi8(1));
        const uint64_t stretches = _bzhi_u64(~0ull, static_cast<unsigned>(std::popcount(ends)));
        if ((_mm512_cmpgt_epu8_mask(lengths, _mm512_set1_epi8(PCX_MAX_RUN)) & stretches) != 0) {
            // One stretch fills the window from its first byte.
            *out_at = out;
            return window_stretch_by_stretch(bytes, base, in_window, first_start, out_at);
        }
        const __m512i values = _mm512_maskz_compress_epi8(ends, window_bytes);
        const uint64_t literals = _mm512_cmpeq_epi8_mask(lengths, _mm512_set1_epi8(1)) &
                                  _mm512_cmplt_epu8_mask(values, _mm512_set1_epi8(static_cast<char>(PCX_RUN_FLAG)));
        const uint64_t pairs = stretches & ~literals;
        if (pairs == 0 && start == base) {
            // Single low bytes only, up to the stretch still open: the window as it is.
            _mm512_storeu_si512(out, window_bytes);
            *out_at = out + std::popcount(ends);
        } else {
            const __m512i counts = _mm512_or_si512(lengths, _mm512_set1_epi8(static_cast<char>(PCX_RUN_FLAG)));
            const __m512i first_items = _mm512_permutex2var_epi8(counts, load(BYTE_INDEXES.first_items), values);
            const __m512i last_items = _mm512_permutex2var_epi8(counts, load(BYTE_INDEXES.last_items), values);
            const uint64_t first_kept = _pdep_u64(pairs, EVEN_BITS) | _pdep_u64(stretches, ~EVEN_BITS);
            const uint64_t last_kept =
                _pdep_u64(pairs >> HALF_WINDOW, EVEN_BITS) | _pdep_u64(stretches >> HALF_WINDOW, ~EVEN_BITS);
            *out_at = put_items(put_items(out, first_items, first_kept), last_items, last_kept);
        }
        return base + ENCODE_WINDOW - std::countl_zero(ends);
    }
};

} // namespace

// flatten: the shared loop and the window's operations are inlined here,
// where the instruction set is allowed.
[[gnu::target(AVX2_SET), gnu::flatten]] int32_t encode_windows_avx2(const Windows& windows, int32_t start,
                                                                    uint8_t** out_at, const uint8_t* limit) {
    return encode_windows<Avx2Items>(windows, start, out_at, limit);
}

[[gnu::target(AVX512_SET), gnu::flatten]] int32_t encode_windows_avx512(const Windows& windows, int32_t start,
                                                                        uint8_t** out_at, const uint8_t* limit) {
    return encode_windows<VectorItems>(windows, start, out_at, limit);
}

} // namespace pcximg

#endif
