// Which instruction set decode_line decodes its bulk with. The best one the
// processor has is chosen at the first decode and kept; every path gives
// the same bytes, results and stream positions. Tests select each path in
// turn to hold it to that.
#pragma once

enum DecodePath {
    DECODE_PATH_PORTABLE, // 64-bit words, any processor
    DECODE_PATH_AVX2,
    DECODE_PATH_AVX512,
    DECODE_PATH_COUNT
};

// "portable", "avx2", "avx512".
const char* decode_path_name(DecodePath path);
// 1 when this processor (and this build) can run the path.
int decode_path_supported(DecodePath path);
// Makes later decodes use the path. 1, or 0 (nothing changed) when the
// path is not supported.
int decode_path_select(DecodePath path);
// The path decodes use now (choosing it if no decode has yet).
DecodePath decode_path_in_use();
