#include "pcximg/format/encoder.h"

#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/format/simd/encode_windows.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

// The windows stop two windows before the line's end; a stretch still open
// there began at most 62 bytes earlier.
constexpr int32_t LAST_BYTES = 3 * ENCODE_WINDOW;

// Bytes from `start` equal to line[start], up to the end of the line.
int32_t stretch_length(const uint8_t* line, int32_t start, int32_t length) {
    int32_t end = start + 1;
    while (end < length && line[end] == line[start]) {
        ++end;
    }
    return end - start;
}

// Encodes from `start` straight into the stream's output buffer while it
// has room for a window's items: the bytes, in the order, that the same
// items through emit_run would put. The last bytes of the line go through
// a padded copy, so that no window reads past the line. Returns where it
// stopped: the first byte not yet written.
int32_t encode_buffered(const uint8_t* line, int32_t start, int32_t length, FileStream* stream) {
    const WindowEncoder encode_windows = window_encoder_in_use();
    uint8_t* out = stream->next;
    start = encode_windows(Windows{line, length, length - 2 * ENCODE_WINDOW}, start, &out, stream->limit);
    if (start < length && length - start <= LAST_BYTES) {
        uint8_t last_bytes[LAST_BYTES + 2 * ENCODE_WINDOW];
        const int32_t left = length - start;
        std::memcpy(last_bytes, line + start, static_cast<size_t>(left));
        std::memset(last_bytes + left, ~line[length - 1], sizeof last_bytes - static_cast<size_t>(left));
        start += encode_windows(Windows{last_bytes, left, left}, 0, &out, stream->limit);
    }
    stream->next = out;
    return start;
}

} // namespace

int emit_run(int value, int count, FileStream* stream) {
    if (value >= PCX_RUN_FLAG || count > 1) {
        if (file_put_byte(stream, PCX_RUN_FLAG | count) == FILE_EOF) {
            return 0;
        }
    }
    return file_put_byte(stream, value) != FILE_EOF;
}

// Every maximal stretch of equal bytes becomes runs of 63 and one item for
// the rest: exactly the items of closing a run at its 63rd byte, and of
// starting afresh after it.
int encode_line(const uint8_t* line, int32_t length, FileStream* stream) {
    int32_t at = 0;
    while (at < length) {
        at = encode_buffered(line, at, length, stream);
        if (at >= length) {
            break;
        }
        // Near the line's end or the buffer's: one stretch through the put operation.
        int32_t count = stretch_length(line, at, length);
        const uint8_t value = line[at];
        at += count;
        for (; count >= PCX_MAX_RUN; count -= PCX_MAX_RUN) {
            if (!emit_run(value, PCX_MAX_RUN, stream)) {
                return 0;
            }
        }
        if (count > 0 && !emit_run(value, count, stream)) {
            return 0;
        }
    }
    return 1;
}

int64_t encoded_line_size(const uint8_t* line, int32_t length) {
    int64_t size = 0;
    for (int32_t at = 0; at < length;) {
        const int32_t count = stretch_length(line, at, length);
        const int32_t rest = count % PCX_MAX_RUN;
        size += 2 * (count / PCX_MAX_RUN);
        if (rest > 0) {
            size += rest == 1 && line[at] < PCX_RUN_FLAG ? 1 : 2;
        }
        at += count;
    }
    return size;
}

int write_trailer(const uint8_t* palette, FileStream* stream) {
    return file_put_byte(stream, PCX_TRAILER_MARKER) != FILE_EOF &&
           file_write(palette, 3, PCX_TRAILER_COLOURS, stream) == PCX_TRAILER_COLOURS;
}

} // namespace pcximg
