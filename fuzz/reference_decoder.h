// The run-length decoding of one scan line, written the plain way: one byte
// at a time from a byte array. The fuzz targets hold the library's decoder,
// which takes whole words from the stream's buffer, against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pcximg/format/pcx_format.h"

// 1 and *header when the file starts with a valid header, else 0.
inline int reference_header(const uint8_t* file, size_t size, pcximg::PcxHeader* header) {
    using namespace pcximg;
    if (size < PCX_HEADER_SIZE) {
        return 0;
    }
    std::memcpy(header, file, PCX_HEADER_SIZE);
    return pcx_header_is_valid(header);
}

// A file as a byte array read front to back. `failing_take` counts the takes
// up to one that fails as a read error would (0: none fails); that take
// consumes nothing, and later ones read on.
struct ReferenceStream {
    const uint8_t* bytes;
    size_t size;
    size_t position;
    long long failing_take;
};

// The next byte, or -1 at the end of the bytes or at the failing take.
inline int reference_take(ReferenceStream* stream) {
    if (stream->failing_take > 0 && --stream->failing_take == 0) {
        return -1;
    }
    if (stream->position >= stream->size) {
        return -1;
    }
    return stream->bytes[stream->position++];
}

// Decodes `length` bytes into `line` (resized to what was stored, at most
// `length`). 1 when the line is complete, 0 when a take fails first.
inline int reference_decode_line(ReferenceStream* stream, std::vector<uint8_t>* line, int32_t length) {
    using namespace pcximg;
    line->clear();
    int64_t produced = 0;
    while (produced < length) {
        const int byte = reference_take(stream);
        if (byte < 0) {
            return 0;
        }
        if ((byte & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            line->push_back(static_cast<uint8_t>(byte));
            ++produced;
            continue;
        }
        const int value = reference_take(stream);
        if (value < 0) {
            return 0;
        }
        const int count = byte & PCX_COUNT_MASK;
        for (int i = 0; i < count && produced + i < length; ++i) {
            line->push_back(static_cast<uint8_t>(value));
        }
        produced += count;
    }
    return 1;
}
