// What decode_line promises for any stream and any lengths: the result and
// the bytes of the plain decoder, nothing written outside the buffer (nor
// past what was decoded), the stream left just behind the last byte
// consumed, a byte fault failing exactly the take it was armed for, and
// nothing allocated.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/reference_decoder.h"
#include "pcximg/image_file.h"

inline constexpr size_t DECODE_GUARD_SIZE = 64;

// A fill that no stream writes by chance: it changes from byte to byte.
inline uint8_t guard_byte(size_t at) {
    return static_cast<uint8_t>(at * 37 + 11);
}

// "" when every promise held, else the first one broken.
inline std::string decode_line_violation(const uint8_t* data, size_t size, const std::string& path) {
    DecodeInput input;
    if (!split_decode_input(data, size, &input)) {
        return "";
    }
    if (!write_scratch(path, input.stream, input.stream_size)) {
        return "the scratch file cannot be written";
    }
    fault_reset();
    const long long heap_before = heap_blocks_in_use();
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        return "image_open refused an existing file";
    }
    if (input.failing_take > 0) {
        fault_arm(FAULT_FILE_GET_BYTE, input.failing_take);
    }
    ReferenceStream reference{input.stream, input.stream_size, 0, input.failing_take};
    std::string problem;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> block;
    char text[160];
    for (int call = 0; call < input.call_count && problem.empty(); ++call) {
        const int32_t length = input.lengths[call];
        const size_t room = length > 0 ? static_cast<size_t>(length) : 0;
        block.resize(room + 2 * DECODE_GUARD_SIZE);
        for (size_t at = 0; at < block.size(); ++at) {
            block[at] = guard_byte(at);
        }
        const int got = decode_line(image, block.data() + DECODE_GUARD_SIZE, length);
        const int wanted = reference_decode_line(&reference, &expected, length);
        if (got != wanted) {
            std::snprintf(text, sizeof text, "call %d (length %d) returned %d, the plain decoder %d", call,
                          static_cast<int>(length), got, wanted);
            problem = text;
            break;
        }
        for (size_t at = 0; at < block.size(); ++at) {
            const size_t line_at = at - DECODE_GUARD_SIZE;
            const bool decoded = at >= DECODE_GUARD_SIZE && line_at < expected.size();
            const uint8_t should = decoded ? expected[line_at] : guard_byte(at);
            if (block[at] != should) {
                std::snprintf(text, sizeof text, "call %d (length %d): byte %lld of the buffer is %02X, not %02X",
                              call, static_cast<int>(length),
                              static_cast<long long>(at) - static_cast<long long>(DECODE_GUARD_SIZE), block[at],
                              should);
                problem = text;
                break;
            }
        }
    }
    if (problem.empty()) {
        const int next = file_get_byte(image->stream);
        const int wanted = reference_take(&reference);
        if (next != wanted) {
            std::snprintf(text, sizeof text, "the next byte after the lines reads as %d, not %d", next, wanted);
            problem = text;
        }
    }
    fault_reset();
    image_close(image);
    if (problem.empty() && heap_blocks_in_use() != heap_before) {
        problem = "heap blocks left behind";
    }
    return problem;
}
