// decode_line's paths as a test parameter: a test of the decoder runs once
// for every path, and on a processor that lacks a path it is skipped with a
// message saying so.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pcximg/decode_path.h"

inline const auto EVERY_DECODE_PATH = testing::Values(DECODE_PATH_PORTABLE, DECODE_PATH_AVX2, DECODE_PATH_AVX512);

inline std::string decode_path_test_name(const testing::TestParamInfo<DecodePath>& info) {
    return decode_path_name(info.param);
}

// Decodes on the test's path while the test runs.
struct OnDecodePath : testing::TestWithParam<DecodePath> {
    DecodePath path_before = decode_path_in_use();

    void SetUp() override {
        if (!decode_path_select(GetParam())) {
            GTEST_SKIP() << "this processor cannot run the " << decode_path_name(GetParam()) << " decoder";
        }
    }
    void TearDown() override { decode_path_select(path_before); }
};
