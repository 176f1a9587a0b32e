/*
 * Makes larger copies of a picture, either by plain pixel repetition or with the rows stretched to
 * the shape a 4:3 screen gave them. The stretched copy takes its height from the screen table,
 * then builds each output row by summing source rows in linear light, weighted by cover and alpha,
 * and converts back to sRGB at the end. Widening is repetition in both cases, so only the vertical
 * direction is averaged. Both copies are new pictures handed to the caller, and the source is only
 * read.
 */
#include "pcximg/convert/picture_resize.h"

#include <cmath>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_space.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

struct Screen {
    int width;
    int height;
};

// By area: the first that holds a picture is the smallest.
constexpr Screen SCREENS[] = {{320, 200}, {640, 200}, {640, 350}, {720, 348}, {640, 480}};

// One pixel as linear red, green, blue and alpha (0-1), colours not yet weighted.
void pixel_linear(const Picture* picture, const LinearTable& table, int x, int y, double* out) {
    const uint8_t* p = picture_row(picture, y) + static_cast<long>(x) * pixel_bytes(picture->format);
    const uint8_t* rgb = picture->format == PixelFormat::INDEXED ? picture->palette + 3 * p[0] : p;
    for (int c = 0; c < 3; ++c) {
        out[c] = table.of[rgb[c]];
    }
    out[3] = picture->format == PixelFormat::RGBA ? p[3] / 255.0 : 1.0;
}

} // namespace

Picture* picture_enlarged(const Picture* picture, int factor) {
    Picture* large = picture_create(picture->width * factor, picture->height * factor, picture->format);
    if (large == nullptr) {
        return nullptr;
    }
    large->palette_size = picture->palette_size;
    // Pixels are copied as raw bytes, so an indexed copy needs the same palette for its indices to
    // keep their colours.
    std::memcpy(large->palette, picture->palette, sizeof large->palette);
    const int bytes = pixel_bytes(picture->format);
    for (int32_t y = 0; y < large->height; ++y) {
        const uint8_t* from = picture_row(picture, y / factor);
        uint8_t* to = picture_row(large, y);
        for (int32_t x = 0; x < large->width; ++x) {
            // Whole division repeats pixels: with factor 3, columns 0 to 2 read source column 0.
            // The factor must be at least 1.
            std::memcpy(to + static_cast<long>(x) * bytes, from + static_cast<long>(x / factor) * bytes,
                        static_cast<size_t>(bytes));
        }
    }
    return large;
}

int monitor_height(int width, int height) {
    for (const Screen& screen : SCREENS) {
        // Both sides must fit: 320 x 200 takes the first screen and gives 200 x 1.2 = 240, while
        // 320 x 201 passes on to 640 x 350 and gives 276.
        if (width <= screen.width && height <= screen.height) {
            // The screen is 4:3 on the monitor: a pixel is (3/4 x width) / height as tall as wide.
            const double tall = 3.0 * screen.width / (4.0 * screen.height);
            const auto shown = static_cast<int>(std::lround(height * tall));
            return shown < 1 ? 1 : shown;
        }
    }
    return height;
}

Picture* picture_as_monitor_showed(const Picture* picture, int factor) {
    const int width = picture->width * factor;
    const int height = monitor_height(picture->width, picture->height) * factor;
    const bool alpha = picture->format == PixelFormat::RGBA;
    Picture* shown = picture_create(width, height, alpha ? PixelFormat::RGBA : PixelFormat::RGB);
    // One row of accumulators at source width, four per column: three alpha-weighted colours, then
    // alpha.
    auto* sums = static_cast<double*>(heap_alloc_zeroed(static_cast<size_t>(picture->width) * 4, sizeof(double)));
    if (shown == nullptr || sums == nullptr) {
        picture_free(shown);
        heap_free(sums);
        return nullptr;
    }
    LinearTable table;
    make_linear_table(&table);
    // Output row o covers source rows [o * step, (o + 1) * step).
    const double step = static_cast<double>(picture->height) / height;
    for (int o = 0; o < height; ++o) {
        std::memset(sums, 0, static_cast<size_t>(picture->width) * 4 * sizeof(double));
        const double top = o * step;
        const double bottom = (o + 1) * step;
        for (auto y = static_cast<int>(top); y < picture->height && y < bottom; ++y) {
            // The overlap of source row y with the output row. From 200 to 240 rows the step is
            // 0.833, so output row 1 takes 0.167 of source row 0 and 0.667 of source row 1.
            const double cover = (y + 1 < bottom ? y + 1 : bottom) - (y > top ? y : top);
            for (int x = 0; x < picture->width; ++x) {
                double p[4];
                pixel_linear(picture, table, x, y, p);
                double* sum = sums + 4 * x;
                for (int c = 0; c < 3; ++c) {
                    sum[c] += cover * p[3] * p[c];
                }
                sum[3] += cover * p[3];
            }
        }
        uint8_t* row = picture_row(shown, o);
        for (int x = 0; x < width; ++x) {
            const double* sum = sums + 4 * (x / factor);
            uint8_t* q = row + static_cast<long>(x) * pixel_bytes(shown->format);
            for (int c = 0; c < 3; ++c) {
                // Dividing by the summed alpha, not by the step, keeps clear pixels from darkening
                // their neighbours; a fully clear spot has no colour and becomes black.
                q[c] = sum[3] > 0.0 ? linear_to_srgb(static_cast<float>(sum[c] / sum[3])) : 0;
            }
            if (alpha) {
                // The covers add up to the step, so this is the mean alpha: 0.667 opaque out of
                // 0.833 gives 204. The cap stops a rounding excess from wrapping in the byte.
                const long level = std::lround(255.0 * sum[3] / step);
                q[3] = static_cast<uint8_t>(level > 255 ? 255 : level);
            }
        }
    }
    heap_free(sums);
    return shown;
}

} // namespace pcximg
