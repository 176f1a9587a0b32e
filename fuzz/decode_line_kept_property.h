// What decode_line_kept promises for any stream, any lengths and any kept
// parts: the plain decoder's result, the kept bytes of each line it decodes
// as it decodes them and no other byte of the buffer written, the stream
// left just behind the last byte the plain decoder consumes, a byte fault
// failing exactly the take it was armed for, and nothing allocated.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "fuzz/decode_line_property.h"
#include "pcximg/format/line_keep.h"

// The parts of a line of `length` bytes kept by call `call`, from the
// input's spare bits `choice`: a stretch of the whole line or of a half,
// quarter or eighth of it, a quarter to all of each stretch, all stretches
// or all but the last.
inline pcximg::LineKeep kept_by_call(int32_t length, int call, int choice) {
    if (length < 1) {
        return pcximg::LineKeep{1, 0, 0};
    }
    const int pick = (choice + 5 * call) % 32;
    const int32_t stride = (length >> (pick & 3)) > 0 ? length >> (pick & 3) : length;
    const int32_t parts = length / stride - ((pick >> 2) & 1);
    const int32_t kept = stride * ((pick >> 3) + 1) / 4;
    return pcximg::LineKeep{stride, kept, parts};
}

// "" when every promise held, else the first one broken.
inline std::string decode_line_kept_violation(const uint8_t* data, size_t size) {
    using namespace pcximg::dos;
    using namespace pcximg;
    DecodeInput input;
    if (!split_decode_input(data, size, &input)) {
        return "";
    }
    const PlainDecoding plain = plain_decoding(input);
    const int choice = data[0] >> 3;
    static std::vector<uint8_t> block = guard_fill();
    const std::vector<uint8_t>& fill = guard_fill();
    fault_reset();
    const long long heap_before = heap_blocks_in_use();
    ImageFile* image = open_for_calls(input);
    if (image == nullptr) {
        return "image_open_memory refused the bytes";
    }
    std::string problem;
    char text[160];
    for (int call = 0; call < input.call_count && problem.empty(); ++call) {
        const int32_t length = input.lengths[call];
        const size_t size_used = (length > 0 ? static_cast<size_t>(length) : 0) + 2 * DECODE_GUARD_SIZE;
        const LineKeep keep = kept_by_call(length, call, choice);
        uint8_t* const line = block.data() + DECODE_GUARD_SIZE;
        const int got = decode_line_kept(image, line, length, keep);
        if (got != plain.results[call]) {
            std::snprintf(text, sizeof text, "call %d (length %d) returned %d, the plain decoder %d", call,
                          static_cast<int>(length), got, plain.results[call]);
            problem = text;
        }
        for (size_t at = 0; at < size_used && problem.empty(); ++at) {
            const auto in_line = static_cast<int64_t>(at) - static_cast<int64_t>(DECODE_GUARD_SIZE);
            const bool is_kept = in_line >= 0 && in_line < length && in_line / keep.stride < keep.parts &&
                                 in_line % keep.stride < keep.kept;
            if (is_kept && !got) {
                continue; // a failed line holds what was decoded of it
            }
            const uint8_t should = is_kept ? plain.lines[call][static_cast<size_t>(in_line)] : fill[at];
            if (block[at] != should) {
                std::snprintf(text, sizeof text,
                              "call %d (length %d, keeping %d of %d in %d parts): byte %lld is %02X, not %02X", call,
                              static_cast<int>(length), static_cast<int>(keep.kept), static_cast<int>(keep.stride),
                              static_cast<int>(keep.parts), static_cast<long long>(in_line), block[at], should);
                problem = text;
            }
        }
        std::memcpy(block.data(), fill.data(), size_used);
    }
    problem = end_of_calls(image, plain, heap_before, problem);
    return problem.empty() ? "" : "decode_line_kept: " + problem;
}
