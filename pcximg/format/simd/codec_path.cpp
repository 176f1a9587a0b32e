#include "pcximg/format/simd/codec_path.h"

#include <cstdint>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "pcximg/format/simd/decode_blocks.h"
#include "pcximg/format/simd/encode_windows.h"

namespace {

const char* const PATH_NAMES[CODEC_PATH_COUNT] = {"portable", "avx2", "avx512"};

#if defined(__x86_64__)
const BlockDecoder PATH_DECODERS[CODEC_PATH_COUNT] = {decode_blocks_portable, decode_blocks_avx2, decode_blocks_avx512};
const WindowEncoder PATH_ENCODERS[CODEC_PATH_COUNT] = {encode_windows_portable, encode_windows_avx2,
                                                       encode_windows_avx512};
#else
const BlockDecoder PATH_DECODERS[CODEC_PATH_COUNT] = {decode_blocks_portable, nullptr, nullptr};
const WindowEncoder PATH_ENCODERS[CODEC_PATH_COUNT] = {encode_windows_portable, nullptr, nullptr};
#endif

CodecPath path_in_use = CODEC_PATH_COUNT; // none chosen yet

#if defined(__x86_64__)
// What the processor and the system offer, asked once, when a path is first
// needed: the compiler's own feature test runs at every program start.
struct X86Features {
    int avx2;   // AVX2, BMI1 and BMI2, with the AVX registers saved by the system
    int avx512; // and AVX-512 F, BW, VBMI and VBMI2, with its registers saved
};

constexpr unsigned LEAF_1_ECX_OSXSAVE = 1u << 27;
constexpr unsigned LEAF_1_ECX_AVX = 1u << 28;
constexpr unsigned LEAF_7_EBX_BMI1 = 1u << 3;
constexpr unsigned LEAF_7_EBX_AVX2 = 1u << 5;
constexpr unsigned LEAF_7_EBX_BMI2 = 1u << 8;
constexpr unsigned LEAF_7_EBX_AVX512F = 1u << 16;
constexpr unsigned LEAF_7_EBX_AVX512BW = 1u << 30;
constexpr unsigned LEAF_7_ECX_AVX512VBMI = 1u << 1;
constexpr unsigned LEAF_7_ECX_AVX512VBMI2 = 1u << 6;
constexpr uint64_t XCR0_AVX_STATE = 0x06;    // SSE and AVX registers
constexpr uint64_t XCR0_AVX512_STATE = 0xE0; // opmask and the upper ZMM registers

bool all_of(unsigned bits, unsigned wanted) { return (bits & wanted) == wanted; }

X86Features ask_processor() {
    X86Features features{0, 0};
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !all_of(ecx, LEAF_1_ECX_OSXSAVE | LEAF_1_ECX_AVX)) {
        return features;
    }
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    const uint64_t xcr0 = (static_cast<uint64_t>(xcr0_high) << 32) | xcr0_low;
    if ((xcr0 & XCR0_AVX_STATE) != XCR0_AVX_STATE || !__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return features;
    }
    features.avx2 = all_of(ebx, LEAF_7_EBX_AVX2 | LEAF_7_EBX_BMI1 | LEAF_7_EBX_BMI2);
    features.avx512 = features.avx2 && (xcr0 & XCR0_AVX512_STATE) == XCR0_AVX512_STATE &&
                      all_of(ebx, LEAF_7_EBX_AVX512F | LEAF_7_EBX_AVX512BW) &&
                      all_of(ecx, LEAF_7_ECX_AVX512VBMI | LEAF_7_ECX_AVX512VBMI2);
    return features;
}

const X86Features& x86_features() {
    static const X86Features FEATURES = ask_processor();
    return FEATURES;
}
#endif

CodecPath best_path() {
    for (int path = CODEC_PATH_COUNT - 1; path > CODEC_PATH_PORTABLE; --path) {
        if (codec_path_supported(static_cast<CodecPath>(path))) {
            return static_cast<CodecPath>(path);
        }
    }
    return CODEC_PATH_PORTABLE;
}

} // namespace

const char* codec_path_name(CodecPath path) { return path >= 0 && path < CODEC_PATH_COUNT ? PATH_NAMES[path] : ""; }

int codec_path_supported(CodecPath path) {
#if defined(__x86_64__)
    const X86Features& features = x86_features();
    switch (path) {
    case CODEC_PATH_PORTABLE: return 1;
    case CODEC_PATH_AVX2: return features.avx2;
    case CODEC_PATH_AVX512: return features.avx512;
    default: return 0;
    }
#else
    return path == CODEC_PATH_PORTABLE;
#endif
}

int codec_path_select(CodecPath path) {
    if (!codec_path_supported(path)) {
        return 0;
    }
    path_in_use = path;
    return 1;
}

CodecPath codec_path_in_use() {
    if (path_in_use == CODEC_PATH_COUNT) {
        path_in_use = best_path();
    }
    return path_in_use;
}

BlockDecoder block_decoder_in_use() { return PATH_DECODERS[codec_path_in_use()]; }

WindowEncoder window_encoder_in_use() { return PATH_ENCODERS[codec_path_in_use()]; }
