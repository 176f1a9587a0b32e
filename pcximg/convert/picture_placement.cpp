// The picture is read into linear light only over the part of it the screen
// shows, so that a long strip filling the screen reads no more than the
// screen's worth of it, whatever its length.
#include "pcximg/convert/picture_placement.h"

#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/picture_scale.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int HALF_OPAQUE = 127; // alpha at or below this is see-through

struct Rectangle {
    int x;
    int y;
    int width;
    int height;
};

// The sRGB colour of pixel (x, y) of any picture, alpha composed over black.
void source_colour(const Picture* picture, int x, int y, uint8_t* rgb) {
    const long at = static_cast<long>(y) * picture->width + x;
    const uint8_t* p = picture->pixels + at * pixel_bytes(picture->format);
    switch (picture->format) {
    case PixelFormat::INDEXED: std::memcpy(rgb, picture->palette + 3 * p[0], 3); return;
    case PixelFormat::RGB: std::memcpy(rgb, p, 3); return;
    case PixelFormat::RGBA:
        for (int c = 0; c < 3; ++c) {
            rgb[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        }
        return;
    }
}

// The part of the picture that is read, and the size it takes on the screen.
void plan_area(const Picture* picture, const ModeColours* rules, int fit, Rectangle* source, int* width, int* height) {
    *source = Rectangle{0, 0, picture->width, picture->height};
    if (fit == FIT_CONTAIN) {
        fitted_size(picture->width, picture->height, rules->width, rules->height, width, height);
        return;
    }
    if (fit == FIT_COVER) {
        // Every mode's screen is 4:3 on the monitor: the 4:3 middle of the picture fills it.
        if (3L * picture->width > 4L * picture->height) {
            source->width = static_cast<int>((4L * picture->height + 1) / 3);
            source->x = (picture->width - source->width) / 2;
        } else {
            source->height = static_cast<int>((3L * picture->width + 2) / 4);
            source->y = (picture->height - source->height) / 2;
        }
        source->width = source->width < 1 ? 1 : source->width;
        source->height = source->height < 1 ? 1 : source->height;
        *width = rules->width;
        *height = rules->height;
        return;
    }
    source->width = picture->width < rules->width ? picture->width : rules->width;
    source->height = picture->height < rules->height ? picture->height : rules->height;
    *width = source->width;
    *height = source->height;
}

struct RowSource {
    const Picture* picture;
    const Rectangle* area;
    const LinearTable* table;
};

// Row y of the area read, in linear light.
void linear_row(const void* source, int y, float* row) {
    const auto* from = static_cast<const RowSource*>(source);
    for (int x = 0; x < from->area->width; ++x) {
        uint8_t rgb[3] = {0, 0, 0};
        source_colour(from->picture, from->area->x + x, from->area->y + y, rgb);
        for (int c = 0; c < 3; ++c) {
            row[3 * x + c] = from->table->of[rgb[c]];
        }
    }
}

void fill_srgb(WorkPicture* work) {
    const long values = static_cast<long>(work->width) * work->height * 3;
    for (long i = 0; i < values; ++i) {
        work->srgb[i] = linear_to_srgb(work->linear[i]);
    }
}

// An area at least twice the size it takes each way: shrunk by areas as it
// is read, never held whole in linear light.
int shrink_area(const Picture* picture, const Rectangle& area, const LinearTable& table, int width, int height,
                WorkPicture* work) {
    const RowSource source{picture, &area, &table};
    if (!allocate_work(work, width, height) ||
        !shrink_by_area(linear_row, &source, area.width, area.height, work->linear, width, height)) {
        free_work(work);
        return 0;
    }
    fill_srgb(work);
    return 1;
}

// The area at the size it takes: read whole, then resampled when that differs.
int read_area(const Picture* picture, const Rectangle& area, const LinearTable& table, int width, int height,
              WorkPicture* work) {
    WorkPicture source{};
    if (!allocate_work(&source, area.width, area.height)) {
        return 0;
    }
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const long at = 3 * (static_cast<long>(y) * area.width + x);
            source_colour(picture, area.x + x, area.y + y, source.srgb + at);
            for (int c = 0; c < 3; ++c) {
                source.linear[at + c] = table.of[source.srgb[at + c]];
            }
        }
    }
    if (width == area.width && height == area.height) {
        *work = source;
        return 1;
    }
    const int resampled = allocate_work(work, width, height) &&
                          resample_linear(source.linear, area.width, area.height, work->linear, width, height);
    free_work(&source);
    if (!resampled) {
        free_work(work);
        return 0;
    }
    fill_srgb(work);
    return 1;
}

// 1 for each target pixel whose nearest source pixel is at most half opaque.
uint8_t* clear_pixels(const Picture* picture, const Rectangle& source, int width, int height) {
    auto* clear = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(width) * height, 1));
    if (clear == nullptr || picture->format != PixelFormat::RGBA) {
        return clear;
    }
    for (int y = 0; y < height; ++y) {
        const int sy = source.y + static_cast<int>((2L * y + 1) * source.height / (2L * height));
        for (int x = 0; x < width; ++x) {
            const int sx = source.x + static_cast<int>((2L * x + 1) * source.width / (2L * width));
            const uint8_t alpha = picture->pixels[4 * (static_cast<long>(sy) * picture->width + sx) + 3];
            clear[static_cast<long>(y) * width + x] = alpha <= HALF_OPAQUE ? 1 : 0;
        }
    }
    return clear;
}

} // namespace

int make_work_picture(const Picture* picture, const ModeColours* rules, int fit, const LinearTable& table,
                      WorkPicture* work, uint8_t** clear) {
    Rectangle area{};
    int width = 0;
    int height = 0;
    plan_area(picture, rules, fit, &area, &width, &height);
    if (clear != nullptr) {
        *clear = clear_pixels(picture, area, width, height);
        if (*clear == nullptr) {
            return 0;
        }
    }
    const int made = width * 2 <= area.width && height * 2 <= area.height
                         ? shrink_area(picture, area, table, width, height, work)
                         : read_area(picture, area, table, width, height, work);
    if (!made && clear != nullptr) {
        heap_free(*clear);
        *clear = nullptr;
    }
    return made;
}

void centring_offset(const ModeColours* rules, int width, int height, int* x, int* y) {
    *x = (rules->width - width) / 2;
    *y = (rules->height - height) / 2;
}

void place_centred(const uint8_t* indices, int width, int height, const ModeColours* rules, uint8_t band,
                   uint8_t* screen) {
    int left = 0;
    int top = 0;
    centring_offset(rules, width, height, &left, &top);
    std::memset(screen, band, static_cast<size_t>(rules->width) * rules->height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(screen + static_cast<long>(top + y) * rules->width + left, indices + static_cast<long>(y) * width,
                    static_cast<size_t>(width));
    }
}

void keep_luminance(WorkPicture* work) {
    const long pixels = static_cast<long>(work->width) * work->height;
    for (long i = 0; i < pixels; ++i) {
        float* p = work->linear + 3 * i;
        const float y = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        p[0] = p[1] = p[2] = y;
        work->srgb[3 * i] = work->srgb[3 * i + 1] = work->srgb[3 * i + 2] = linear_to_srgb(y);
    }
}

} // namespace pcximg
