// What encode_line promises on every path it can encode with: the items of
// the reference encoder, byte for byte, for the bytes of a decode input's
// stream cut into lines of its lengths (what is left after the last length
// is one more line).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "fuzz/fuzz_inputs.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/simd/codec_path.h"
#include "tests/support/reference_rle.h"

// The lines of the input: each length (cut to what is left of the stream,
// none for a length below 1) and then the rest.
inline std::vector<std::vector<uint8_t>> encode_input_lines(const DecodeInput& input) {
    std::vector<std::vector<uint8_t>> lines;
    size_t at = 0;
    for (int call = 0; call <= input.call_count; ++call) {
        const size_t left = input.stream_size - at;
        size_t length = left;
        if (call < input.call_count) {
            const int32_t wanted = input.lengths[call];
            length = wanted < 1 ? 0 : static_cast<size_t>(wanted) < left ? static_cast<size_t>(wanted) : left;
        }
        lines.emplace_back(input.stream + at, input.stream + at + length);
        at += length;
    }
    return lines;
}

// The bytes encode_line writes for the lines on the path in use, into a
// memory stream; false when the stream cannot be had or a write fails.
inline bool encoded_on_path(const std::vector<std::vector<uint8_t>>& lines, std::vector<uint8_t>* items) {
    using namespace pcximg::dos;
    FileStream* out = file_open_memory_output();
    if (out == nullptr) {
        return false;
    }
    bool written = true;
    for (const std::vector<uint8_t>& line : lines) {
        written = written && pcximg::encode_line(line.data(), static_cast<int32_t>(line.size()), out) == 1;
    }
    size_t size = 0;
    uint8_t* bytes = file_close_memory_output(out, &size);
    if (bytes == nullptr || !written) {
        heap_free(bytes);
        return false;
    }
    items->assign(bytes, bytes + size);
    heap_free(bytes);
    return true;
}

// "" when every path this processor has writes the reference items, else
// the first path that does not and where.
inline std::string encode_line_violation(const uint8_t* data, size_t size) {
    using namespace pcximg;
    DecodeInput input;
    if (!split_decode_input(data, size, &input)) {
        return "";
    }
    const std::vector<std::vector<uint8_t>> lines = encode_input_lines(input);
    std::vector<uint8_t> expected;
    for (const std::vector<uint8_t>& line : lines) {
        reference_encode_line(line, &expected);
    }
    const CodecPath path_before = codec_path_in_use();
    std::string problem;
    std::vector<uint8_t> items;
    for (int number = 0; number < CODEC_PATH_COUNT && problem.empty(); ++number) {
        const CodecPath codec_path = static_cast<CodecPath>(number);
        if (!codec_path_select(codec_path)) {
            continue;
        }
        if (!encoded_on_path(lines, &items)) {
            problem = std::string(codec_path_name(codec_path)) + " path: the encoded bytes cannot be written";
        } else if (items != expected) {
            size_t at = 0;
            while (at < items.size() && at < expected.size() && items[at] == expected[at]) {
                ++at;
            }
            char text[120];
            std::snprintf(text, sizeof text, " path: %zu bytes encoded, the reference %zu; they part at byte %zu",
                          items.size(), expected.size(), at);
            problem = codec_path_name(codec_path) + std::string(text);
        }
    }
    codec_path_select(path_before);
    return problem;
}
