/*
 * Serves bytes from a memory block or a file stream through one forward-only cursor, position.
 * Exact, single-byte and skipping reads all go through source_read_some, which copies what it can
 * and moves position by that much. A peek at a stream keeps the bytes it took in head, and later
 * reads drain head before they touch the stream again, so the first peek has to come before the
 * first read.
 */
#include "programs/pcxconv/formats/byte_source.h"

#include <cstring>

using namespace pcximg::dos;

namespace {

// Bytes of a stream past its head.
size_t read_stream(ByteSource* source, uint8_t* bytes, size_t size) {
    size_t got = 0;
    // The stream already stands past the peeked bytes, so these must come from head first. With
    // head_size 32, position 30 and size 10, 2 bytes come from head and 8 from the stream.
    if (static_cast<size_t>(source->position) < source->head_size) {
        const size_t from = static_cast<size_t>(source->position);
        got = source->head_size - from < size ? source->head_size - from : size;
        std::memcpy(bytes, source->head + from, got);
    }
    if (got < size) {
        got += file_read(bytes + got, 1, size - got, source->stream);
    }
    return got;
}

} // namespace

ByteSource source_from_memory(const uint8_t* data, size_t size) {
    // An empty block still needs an address: null marks a stream.
    static constexpr uint8_t NOTHING = 0;
    ByteSource source{};
    source.data = data != nullptr ? data : &NOTHING;
    source.size = data != nullptr ? size : 0;
    return source;
}

ByteSource source_from_stream(FileStream* stream) {
    ByteSource source{};
    source.stream = stream;
    return source;
}

const uint8_t* source_head(ByteSource* source, size_t wanted, size_t* got) {
    const size_t limit = wanted < SOURCE_HEAD_SIZE ? wanted : SOURCE_HEAD_SIZE;
    if (source->data != nullptr) {
        *got = source->size < limit ? source->size : limit;
        return source->data;
    }
    // Filling is tied to position 0: after a read the stream has moved on, and its next bytes
    // would not belong in head. A second, wider peek fetches just the missing bytes.
    if (source->position == 0 && source->head_size < limit) {
        source->head_size += file_read(source->head + source->head_size, 1, limit - source->head_size, source->stream);
    }
    *got = source->head_size < limit ? source->head_size : limit;
    return source->head;
}

size_t source_read_some(ByteSource* source, void* bytes, size_t size) {
    auto* out = static_cast<uint8_t*>(bytes);
    size_t got = 0;
    if (source->data != nullptr) {
        // Cannot wrap below zero, because each read takes at most what is left and so keeps
        // position within size.
        const size_t left = source->size - static_cast<size_t>(source->position);
        got = left < size ? left : size;
        std::memcpy(out, source->data + source->position, got);
    } else {
        got = read_stream(source, out, size);
    }
    source->position += static_cast<long long>(got);
    return got;
}

int source_read(ByteSource* source, void* bytes, size_t size) { return source_read_some(source, bytes, size) == size; }

int source_skip(ByteSource* source, long long count) {
    uint8_t scratch[4096];
    // Skipping by reading works on streams that cannot seek. A count of 10000 goes as 4096, 4096
    // and 1808; zero or less succeeds without reading.
    while (count > 0) {
        const size_t step =
            count < static_cast<long long>(sizeof scratch) ? static_cast<size_t>(count) : sizeof scratch;
        if (!source_read(source, scratch, step)) {
            return 0;
        }
        count -= static_cast<long long>(step);
    }
    return 1;
}

int source_get_byte(ByteSource* source) {
    uint8_t byte = 0;
    return source_read_some(source, &byte, 1) == 1 ? byte : -1;
}

int source_may_hold(ByteSource* source, long long count) {
    if (count <= 0) {
        return 1;
    }
    if (source->data != nullptr) {
        return static_cast<unsigned long long>(count) <= source->size - static_cast<size_t>(source->position);
    }
    // The stream's place past its head, then one byte at the far end, then back.
    const long long here = source->position > static_cast<long long>(source->head_size)
                               ? source->position
                               : static_cast<long long>(source->head_size);
    // Offset of the last byte asked for: position 100 and count 50 give 149. If it lies before the
    // stream's place, it was already read into head.
    const long long far = source->position + count - 1;
    if (far < here) {
        return 1;
    }
    if (file_seek(source->stream, far, FILE_SEEK_START) != 0) {
        return 1;
    }
    // A failed seek back yields 0 even if the byte was there, since later reads would start from
    // the wrong place.
    const int held = file_get_byte(source->stream) != FILE_EOF;
    return file_seek(source->stream, here, FILE_SEEK_START) == 0 ? held : 0;
}
