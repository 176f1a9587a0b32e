// What decode_line promises for any stream and any lengths, on every path
// it can decode with: the result and the bytes of the plain decoder,
// nothing written outside the buffer (nor past what was decoded), the
// stream left just behind the last byte consumed, a byte fault failing
// exactly the take it was armed for, and nothing allocated.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/reference_decoder.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/simd/codec_path.h"

inline constexpr size_t DECODE_GUARD_SIZE = 64;
inline constexpr size_t DECODE_MOST_ROOM = size_t{1} << 17; // beyond every length an input can give

// What the plain decoder gives for each call of an input, and the byte it
// reads after them.
struct PlainDecoding {
    int results[DECODE_MAX_CALLS];
    std::vector<uint8_t> lines[DECODE_MAX_CALLS];
    int next_byte;
};

inline PlainDecoding plain_decoding(const DecodeInput& input) {
    PlainDecoding plain{};
    ReferenceStream reference{input.stream, input.stream_size, 0, input.failing_take};
    for (int call = 0; call < input.call_count; ++call) {
        plain.results[call] = reference_decode_line(&reference, &plain.lines[call], input.lengths[call]);
    }
    plain.next_byte = reference_take(&reference);
    return plain;
}

// The guarded buffer the decoder writes into: a fill that no stream writes
// by chance (it changes from byte to byte), made once, and restored after
// each call where the call may have changed it.
inline const std::vector<uint8_t>& guard_fill() {
    static const std::vector<uint8_t> fill = [] {
        std::vector<uint8_t> bytes(DECODE_MOST_ROOM + 2 * DECODE_GUARD_SIZE);
        for (size_t at = 0; at < bytes.size(); ++at) {
            bytes[at] = static_cast<uint8_t>(at * 37 + 11);
        }
        return bytes;
    }();
    return fill;
}

// "" when the buffer holds `decoded` at DECODE_GUARD_SIZE and the guard
// fill everywhere else up to `size`, else where it does not.
inline std::string guarded_buffer_problem(const std::vector<uint8_t>& block, const std::vector<uint8_t>& decoded,
                                          size_t size) {
    const std::vector<uint8_t>& fill = guard_fill();
    const size_t decoded_end = DECODE_GUARD_SIZE + decoded.size();
    if (std::memcmp(block.data(), fill.data(), DECODE_GUARD_SIZE) == 0 &&
        (decoded.empty() || std::memcmp(block.data() + DECODE_GUARD_SIZE, decoded.data(), decoded.size()) == 0) &&
        std::memcmp(block.data() + decoded_end, fill.data() + decoded_end, size - decoded_end) == 0) {
        return "";
    }
    for (size_t at = 0; at < size; ++at) {
        const bool in_line = at >= DECODE_GUARD_SIZE && at < decoded_end;
        const uint8_t should = in_line ? decoded[at - DECODE_GUARD_SIZE] : fill[at];
        if (block[at] != should) {
            char text[80];
            std::snprintf(text, sizeof text, "byte %lld of the buffer is %02X, not %02X",
                          static_cast<long long>(at) - static_cast<long long>(DECODE_GUARD_SIZE), block[at], should);
            return text;
        }
    }
    return "";
}

// The input's stream opened for its calls, with its byte fault armed; null
// when the bytes were refused.
inline pcximg::ImageFile* open_for_calls(const DecodeInput& input) {
    using namespace pcximg::dos;
    using namespace pcximg;
    ImageFile* image = image_open_memory(input.stream, input.stream_size);
    if (image != nullptr && input.failing_take > 0) {
        fault_arm(FAULT_FILE_GET_BYTE, input.failing_take);
    }
    return image;
}

// After the calls, unless one already broke a promise (`problem`): the next
// byte of the stream the plain decoder's, and nothing left allocated once
// the stream is closed.
inline std::string end_of_calls(pcximg::ImageFile* image, const PlainDecoding& plain, long long heap_before,
                                std::string problem) {
    using namespace pcximg::dos;
    using namespace pcximg;
    if (problem.empty()) {
        const int next = file_get_byte(image->stream);
        if (next != plain.next_byte) {
            char text[80];
            std::snprintf(text, sizeof text, "the next byte after the lines reads as %d, not %d", next,
                          plain.next_byte);
            problem = text;
        }
    }
    fault_reset();
    // The lines were judged; a read stream's close adds nothing to them.
    static_cast<void>(image_close(image));
    if (problem.empty() && heap_blocks_in_use() != heap_before) {
        problem = "heap blocks left behind";
    }
    return problem;
}

// "" when every promise held on the decode path in use, else the first one broken.
inline std::string decode_line_violation_on_path(const DecodeInput& input, const PlainDecoding& plain) {
    using namespace pcximg::dos;
    using namespace pcximg;
    static std::vector<uint8_t> block = guard_fill();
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
        const size_t size = (length > 0 ? static_cast<size_t>(length) : 0) + 2 * DECODE_GUARD_SIZE;
        const int got = decode_line(image, block.data() + DECODE_GUARD_SIZE, length);
        if (got != plain.results[call]) {
            std::snprintf(text, sizeof text, "call %d (length %d) returned %d, the plain decoder %d", call,
                          static_cast<int>(length), got, plain.results[call]);
            problem = text;
        } else {
            problem = guarded_buffer_problem(block, plain.lines[call], size);
            if (!problem.empty()) {
                std::snprintf(text, sizeof text, "call %d (length %d): ", call, static_cast<int>(length));
                problem = text + problem;
            }
        }
        std::memcpy(block.data(), guard_fill().data(), size);
    }
    return end_of_calls(image, plain, heap_before, problem);
}

// "" when every promise held on every decode path this processor has, else
// the first one broken and the path.
inline std::string decode_line_violation(const uint8_t* data, size_t size) {
    using namespace pcximg;
    DecodeInput input;
    if (!split_decode_input(data, size, &input)) {
        return "";
    }
    const PlainDecoding plain = plain_decoding(input);
    const CodecPath path_before = codec_path_in_use();
    std::string problem;
    for (int number = 0; number < CODEC_PATH_COUNT && problem.empty(); ++number) {
        const CodecPath codec_path = static_cast<CodecPath>(number);
        if (codec_path_select(codec_path)) {
            problem = decode_line_violation_on_path(input, plain);
            if (!problem.empty()) {
                problem = std::string(codec_path_name(codec_path)) + " path: " + problem;
            }
        }
    }
    codec_path_select(path_before);
    return problem;
}
