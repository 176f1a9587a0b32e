// Helpers shared by the codec tests: a plain decoder written straight from
// the format's rules to compare against, encoded-line builders, and an
// ImageFile over given bytes, in memory or in a file.
#pragma once

#include <cstdint>
#include <string>

#include "pcximg/format/image_file.h"
#include "tests/support/test_files.h"

// What decode_line must do, on bytes in memory: decodes `length` bytes of
// one line starting at data[*position] into out (resized to length, bytes
// not reached keep the fill value), moves *position behind the last byte
// consumed, returns 1, or 0 when the data ends inside the line.
int reference_decode(const Bytes& data, size_t* position, int32_t length, Bytes* out, uint8_t fill = 0);

// Everything after the header: `lines` encoded with encode_line through a
// memory stream of the file layer, concatenated.
Bytes encode_lines(const std::vector<Bytes>& lines);

// Byte patterns of lines as images hold them.
Bytes random_line(uint32_t seed, size_t length);               // every value equally likely
Bytes photo_line(uint32_t seed, size_t length);                // smooth values with noise: short runs
Bytes run_line(uint32_t seed, size_t length, int longest_run); // runs of 1..longest_run of random values
Bytes constant_line(uint8_t value, size_t length);

// An image record open for reading on `bytes` in memory, which must outlive
// it; fails the test (and returns null) when it cannot be opened.
pcximg::ImageFile* open_image_bytes(const Bytes& bytes);
pcximg::ImageFile* open_image_bytes(const Bytes&& bytes) = delete;
// The same on a scratch file holding `bytes`, for tests of the file's own
// reading: its buffer's refills.
pcximg::ImageFile* open_image_file(const ScratchDir& dir, const Bytes& bytes, const std::string& name = "image.pcx");
