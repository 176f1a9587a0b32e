// A window's items in AVX-512 registers, compiled for that instruction set
// only; codec_path.cpp calls it only when the processor has the set.
#if defined(__x86_64__)

#include <immintrin.h>

#include "pcximg/format/simd/encode_windows.h"

// GCC 12's AVX-512 headers start every "undefined" register as a copy of
// itself, which its own warning then reports from each inlined use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define AVX512_SET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2"

namespace {

constexpr int HALF_WINDOW = ENCODE_WINDOW / 2;
constexpr uint64_t EVEN_BITS = 0x5555555555555555ull;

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
[[gnu::target(AVX512_SET), gnu::flatten]] int32_t encode_windows_avx512(const Windows& windows, int32_t start,
                                                                        uint8_t** out_at, const uint8_t* limit) {
    return encode_windows<VectorItems>(windows, start, out_at, limit);
}

#endif
