// The codec's paths as a test parameter: a test of the decoder or the
// encoder runs once for every path, and on a processor that lacks a path it
// is skipped with a message saying so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pcximg/format/simd/codec_path.h"

inline const auto EVERY_CODEC_PATH =
    testing::Values(pcximg::CODEC_PATH_PORTABLE, pcximg::CODEC_PATH_AVX2, pcximg::CODEC_PATH_AVX512);

inline std::string codec_path_test_name(const testing::TestParamInfo<pcximg::CodecPath>& info) {
    return pcximg::codec_path_name(info.param);
}

// Decodes on the test's path while the test runs.
struct OnCodecPath : testing::TestWithParam<pcximg::CodecPath> {
    pcximg::CodecPath path_before = pcximg::codec_path_in_use();

    void SetUp() override {
        if (!pcximg::codec_path_select(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << pcximg::codec_path_name(GetParam()) << " path";
        }
    }
    void TearDown() override { pcximg::codec_path_select(path_before); }
};
