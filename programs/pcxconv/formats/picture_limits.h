// How large a picture pcxconv decodes: checked after a file's header and
// before any of its pixels, so a few bytes cannot claim gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The default pixel budget: 2^27 pixels (512 MB as RGBA), near
// ImageMagick's default area limit.
inline constexpr int64_t DEFAULT_MAX_PIXELS = int64_t{1} << 27;
// Room for a reader's message.
inline constexpr size_t REASON_SIZE = 256;

struct PictureLimits {
    int64_t max_pixels;   // --max-pixels
    int32_t largest_side; // the widest or tallest picture wanted; 0: any
    // A picture that is shrunk anyway after it is read (pcxconv --mode with
    // --fit) may be decoded smaller where the format makes that cheap (JPEG,
    // by halves) while it stays at least this wide and tall; 0: whole.
    int32_t least_width = 0;
    int32_t least_height = 0;
};

// 1 when a picture of width x height is within the limits; else 0 and the
// message naming its size in `reason` (REASON_SIZE bytes).
int picture_fits(const PictureLimits* limits, int64_t width, int64_t height, char* reason);
