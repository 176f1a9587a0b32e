// The codec's paths as a test parameter: a test of the decoder or the
// encoder runs once for every path, and on a processor that lacks a path it
// is skipped with a message saying so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pcximg/format/simd/codec_path.h"

inline const auto EVERY_CODEC_PATH = testing::Values(CODEC_PATH_PORTABLE, CODEC_PATH_AVX2, CODEC_PATH_AVX512);

inline std::string codec_path_test_name(const testing::TestParamInfo<CodecPath>& info) {
    return codec_path_name(info.param);
}

// Decodes on the test's path while the test runs.
struct OnCodecPath : testing::TestWithParam<CodecPath> {
    CodecPath path_before = codec_path_in_use();

    void SetUp() override {
        if (!codec_path_select(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << codec_path_name(GetParam()) << " path";
        }
    }
    void TearDown() override { codec_path_select(path_before); }
};
