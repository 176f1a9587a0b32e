// Which instruction set decode_line and encode_line do their bulk with. The
// best one the processor has is chosen at the first use and kept; every
// path gives the same bytes, results and stream positions. Tests select
// each path in turn to hold it to that.
#pragma once

namespace pcximg {

enum CodecPath {
    CODEC_PATH_PORTABLE, // 64-bit words, any processor
    CODEC_PATH_AVX2,     // AVX2, BMI1 and BMI2
    CODEC_PATH_AVX512,   // AVX-512 F, BW, VBMI and VBMI2
    CODEC_PATH_COUNT
};

// "portable", "avx2", "avx512".
const char* codec_path_name(CodecPath path);
// 1 when this processor (and this build) can run the path.
int codec_path_supported(CodecPath path);
// Makes later decodes and encodes use the path. 1, or 0 (nothing changed)
// when the path is not supported.
int codec_path_select(CodecPath path);
// The path in use now (choosing it if none is yet).
CodecPath codec_path_in_use();

} // namespace pcximg
