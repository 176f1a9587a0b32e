// Decoding part of a scan line: the items of the whole line are read and
// checked as decode_line reads them, but only the bytes a reader keeps are
// stored. The display keeps what the screen shows and walks the rest.
#pragma once

#include <cstdint>

#include "pcximg/format/image_file.h"

namespace pcximg {

// The bytes of a decoded line that are kept: the first `kept` bytes of each
// of the first `parts` stretches of `stride` bytes (a plane's part of the
// line, when stride is bytes_per_line). parts 0 keeps nothing.
struct LineKeep {
    int32_t stride;
    int32_t kept;
    int32_t parts;
};

// As decode_line, but stores only the bytes `keep` names (at their places
// in the decoded line; keep must lie within `length`); the items of the
// rest are walked without storing them. It takes the same items from the
// stream as decode_line, so it fails where decode_line fails, with the
// same status, and leaves the stream where decode_line leaves it. The
// buffer's other bytes keep what they held.
[[nodiscard]] int decode_line_kept(ImageFile* image, uint8_t* buffer, int32_t length, LineKeep keep);

} // namespace pcximg
