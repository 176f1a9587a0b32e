// The writing side of the PCX library: run-length encoding of scan lines and
// the 256-colour palette trailer.
#pragma once

#include <cstdint>

#include "dos/dos_file.h"

namespace pcximg {

// Encodes the `length` bytes of one scan line (all planes) onto stream. Runs
// are closed at 63 bytes and never pass the end of the line. 1, or 0 as soon
// as a put fails.
[[nodiscard]] int encode_line(const uint8_t* line, int32_t length, dos::FileStream* stream);
// The bytes encode_line writes for the line, without writing them.
int64_t encoded_line_size(const uint8_t* line, int32_t length);
// One item for `count` (1-63) copies of `value`: a literal for a single byte
// below C0h, else a count byte and the value. 1, or 0 when a put fails.
int emit_run(int value, int count, dos::FileStream* stream);
// Appends the 256-colour trailer: marker 0Ch and the 768 bytes of `palette`.
// 1, or 0 as soon as a write fails.
[[nodiscard]] int write_trailer(const uint8_t* palette, dos::FileStream* stream);

} // namespace pcximg
