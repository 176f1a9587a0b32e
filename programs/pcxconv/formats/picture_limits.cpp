/*
 * Checks a stated picture size against the limits, first for emptiness, then by pixel count, then
 * by side length, and reports the first test that fails.
 */
#include "programs/pcxconv/formats/picture_limits.h"

#include <cstdio>

int picture_fits(const PictureLimits* limits, int64_t width, int64_t height, char* reason) {
    // Must precede the product: two negative sides would multiply to a positive count.
    if (width < 1 || height < 1) {
        std::snprintf(reason, REASON_SIZE, "%lld x %lld pixels, an empty picture", static_cast<long long>(width),
                      static_cast<long long>(height));
        return 0;
    }
    // Sides come from fields of at most 32 bits, so the product fits 64 bits.
    if (width * height > limits->max_pixels) {
        std::snprintf(reason, REASON_SIZE, "%lld x %lld pixels, more than the limit of %lld (--max-pixels)",
                      static_cast<long long>(width), static_cast<long long>(height),
                      static_cast<long long>(limits->max_pixels));
        return 0;
    }
    // A side equal to largest_side still passes, and 0 turns this test off, leaving the pixel
    // count as the upper bound.
    if (limits->largest_side > 0 && (width > limits->largest_side || height > limits->largest_side)) {
        std::snprintf(reason, REASON_SIZE, "%lld x %lld pixels, larger than a PCX file holds (%d x %d)",
                      static_cast<long long>(width), static_cast<long long>(height), limits->largest_side,
                      limits->largest_side);
        return 0;
    }
    return 1;
}
