/*
 * Picks the block decoder that suits the processor and remembers the choice in path_in_use. A path
 * gets there either through decode_path_select or, at the first request, through best_path, and
 * both ask decode_path_supported first.
 */
#include "pcximg/decode_path.h"

#include "pcximg/decode_blocks.h"

namespace {

// Both tables are indexed by DecodePath, so their order must follow the enum's.
const char* const PATH_NAMES[DECODE_PATH_COUNT] = {"portable", "avx2", "avx512"};

#if defined(__x86_64__)
const BlockDecoder PATH_DECODERS[DECODE_PATH_COUNT] = {decode_blocks_portable, decode_blocks_avx2, decode_blocks_avx512};
#else
// The null entries are not reached: decode_path_supported returns 0 for these paths here, so
// neither way of choosing yields them.
const BlockDecoder PATH_DECODERS[DECODE_PATH_COUNT] = {decode_blocks_portable, nullptr, nullptr};
#endif

DecodePath path_in_use = DECODE_PATH_COUNT; // none chosen yet

// Tries the highest value first, so the enum's order is also the order of preference.
DecodePath best_path() {
    for (int path = DECODE_PATH_COUNT - 1; path > DECODE_PATH_PORTABLE; --path) {
        if (decode_path_supported(static_cast<DecodePath>(path))) {
            return static_cast<DecodePath>(path);
        }
    }
    return DECODE_PATH_PORTABLE;
}

} // namespace

const char* decode_path_name(DecodePath path) {
    return path >= 0 && path < DECODE_PATH_COUNT ? PATH_NAMES[path] : "";
}

int decode_path_supported(DecodePath path) {
    switch (path) {
    case DECODE_PATH_PORTABLE: return 1;
#if defined(__x86_64__)
    case DECODE_PATH_AVX2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    case DECODE_PATH_AVX512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
    // DECODE_PATH_COUNT also ends here, so selecting it is refused and cannot reset the choice.
    default: return 0;
    }
}

int decode_path_select(DecodePath path) {
    if (!decode_path_supported(path)) {
        return 0;
    }
    path_in_use = path;
    return 1;
}

DecodePath decode_path_in_use() {
    if (path_in_use == DECODE_PATH_COUNT) {
        path_in_use = best_path();
    }
    return path_in_use;
}

BlockDecoder block_decoder_in_use() {
    return PATH_DECODERS[decode_path_in_use()];
}
