/*
 * Picks which instruction-set variant of the block decoder and the window encoder runs, and hands
 * out the function pointers for it. The choice lives in one file-wide variable: a selection stores
 * a path after the CPU check passes, and without one the first query settles on the best supported
 * path. The tables are indexed by the path's enum value, so their order has to match the enum.
 */
#include "pcximg/codec_path.h"

#include "pcximg/decode_blocks.h"
#include "pcximg/encode_windows.h"

namespace {

const char* const PATH_NAMES[CODEC_PATH_COUNT] = {"portable", "avx2", "avx512"};

#if defined(__x86_64__)
const BlockDecoder PATH_DECODERS[CODEC_PATH_COUNT] = {decode_blocks_portable, decode_blocks_avx2, decode_blocks_avx512};
// The AVX2 path pairs its own decoder with the portable encoder.
const WindowEncoder PATH_ENCODERS[CODEC_PATH_COUNT] = {encode_windows_portable, encode_windows_portable,
                                                       encode_windows_avx512};
#else
// The null entries stay out of reach because codec_path_supported refuses their paths on this
// platform.
const BlockDecoder PATH_DECODERS[CODEC_PATH_COUNT] = {decode_blocks_portable, nullptr, nullptr};
const WindowEncoder PATH_ENCODERS[CODEC_PATH_COUNT] = {encode_windows_portable, nullptr, nullptr};
#endif

// The count lies one past the last table index, so it must be replaced before any lookup.
CodecPath path_in_use = CODEC_PATH_COUNT; // none chosen yet

// Tries paths from the highest enum value down, which makes enum order the order of preference;
// portable needs no test.
CodecPath best_path() {
    for (int path = CODEC_PATH_COUNT - 1; path > CODEC_PATH_PORTABLE; --path) {
        if (codec_path_supported(static_cast<CodecPath>(path))) {
            return static_cast<CodecPath>(path);
        }
    }
    return CODEC_PATH_PORTABLE;
}

} // namespace

const char* codec_path_name(CodecPath path) {
    return path >= 0 && path < CODEC_PATH_COUNT ? PATH_NAMES[path] : "";
}

int codec_path_supported(CodecPath path) {
    switch (path) {
    case CODEC_PATH_PORTABLE: return 1;
#if defined(__x86_64__)
    case CODEC_PATH_AVX2:
        // Fills the CPU feature data, which may not be ready yet if this runs during static
        // initialisation.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    case CODEC_PATH_AVX512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
    default: return 0;
    }
}

int codec_path_select(CodecPath path) {
    // A refused path leaves the earlier choice in force.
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

BlockDecoder block_decoder_in_use() {
    return PATH_DECODERS[codec_path_in_use()];
}

WindowEncoder window_encoder_in_use() {
    return PATH_ENCODERS[codec_path_in_use()];
}
