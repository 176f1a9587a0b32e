// The bytes a picture reader takes: a block in memory, or an open file
// stream read as it goes. The readers read forward only, so a stream need
// not be seekable; the first bytes can be looked at before a reader starts
// and are read again by it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_file.h"

inline constexpr size_t SOURCE_HEAD_SIZE = 32;

struct ByteSource {
    const uint8_t* data;             // memory: the bytes; null for a stream
    size_t size;                     // memory: how many
    pcximg::dos::FileStream* stream; // a stream (not owned), when data is null
    long long position;              // bytes taken so far
    uint8_t head[SOURCE_HEAD_SIZE];  // a stream's first bytes, once looked at
    size_t head_size;
};

ByteSource source_from_memory(const uint8_t* data, size_t size);
ByteSource source_from_stream(pcximg::dos::FileStream* stream);
// The first `wanted` bytes (at most SOURCE_HEAD_SIZE), before anything is
// read; how many there are in *got (fewer at the end of the source).
const uint8_t* source_head(ByteSource* source, size_t wanted, size_t* got);
// Up to `size` bytes; how many were read (fewer only at the end or on an error).
size_t source_read_some(ByteSource* source, void* bytes, size_t size);
// Exactly `size` bytes: 1, or 0 when the source ends first.
int source_read(ByteSource* source, void* bytes, size_t size);
// Passes over `count` bytes: 1, or 0 when the source ends first.
int source_skip(ByteSource* source, long long count);
// The next byte as 0-255, or -1 at the end.
int source_get_byte(ByteSource* source);
// 0 when the source is known to end before `count` more bytes; 1 when it
// holds them or cannot tell (a stream that cannot seek). Lets a reader
// refuse a small file that claims a large picture before allocating it.
int source_may_hold(ByteSource* source, long long count);

// Little-endian fields of a header.
inline uint16_t get_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
inline uint32_t get_le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
