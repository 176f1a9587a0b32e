#include "pcximg/format/simd/codec_path.h"

#if defined(__x86_64__)
#if defined(__clang__)
// The C library's header is written in C; clang's C++ (clang-tidy) knows no _Bool.
#define _Bool bool // NOLINT(bugprone-reserved-identifier,cppcoreguidelines-macro-usage)
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif

#include "pcximg/format/simd/decode_blocks.h"
#include "pcximg/format/simd/encode_windows.h"

namespace pcximg {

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
// What the processor and the system offer, as the C library found it at
// its start: asking the processor again (cpuid, xgetbv) costs a trap to
// the hypervisor under virtualisation, a visible share of a short run.
struct X86Features {
    int avx2;   // AVX2, BMI1 and BMI2, with the AVX registers saved by the system
    int avx512; // and AVX-512 F, BW, VBMI and VBMI2, with its registers saved
};

X86Features ask_c_library() {
    X86Features features{0, 0};
    features.avx2 = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2);
    features.avx512 = features.avx2 && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
                      CPU_FEATURE_ACTIVE(AVX512_VBMI) && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
    return features;
}

const X86Features& x86_features() {
    static const X86Features FEATURES = ask_c_library();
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

} // namespace pcximg
