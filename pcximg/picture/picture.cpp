/*
 * Allocates, addresses, copies and frees a picture held as two heap blocks: the record and the
 * pixel block it owns. Creation returns both blocks or null, and the other functions rely on that
 * pairing. Conversion also goes through creation, so its result is a separate picture for the
 * caller to free.
 */
#include "pcximg/picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/dos_heap.h"

namespace pcximg {

using namespace pcximg::dos;

Picture* picture_create(int32_t width, int32_t height, PixelFormat format) {
    if (width < 1 || height < 1 ||
        (format != PixelFormat::INDEXED && format != PixelFormat::RGB && format != PixelFormat::RGBA)) {
        return nullptr;
    }
    // Each side is below 2^31 and a pixel takes at most 4 bytes, so the product stays below 2^64
    // and cannot wrap.
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(format);
    if (bytes > SIZE_MAX) {
        return nullptr;
    }
    auto* picture = static_cast<Picture*>(heap_alloc_zeroed(1, sizeof(Picture)));
    if (picture == nullptr) {
        return nullptr;
    }
    picture->pixels = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(bytes), 1));
    if (picture->pixels == nullptr) {
        heap_free(picture);
        return nullptr;
    }
    picture->width = width;
    picture->height = height;
    picture->format = format;
    return picture;
}

void picture_free(Picture* picture) {
    if (picture == nullptr) {
        return;
    }
    // The pixels go first, since their pointer lives in the record.
    heap_free(picture->pixels);
    heap_free(picture);
}

uint8_t* picture_row(const Picture* picture, int32_t y) {
    return picture->pixels +
           static_cast<size_t>(y) * static_cast<size_t>(picture->width) * pixel_bytes(picture->format);
}

Picture* picture_as_rgb(const Picture* picture) {
    const PixelFormat format = picture->format == PixelFormat::INDEXED ? PixelFormat::RGB : picture->format;
    Picture* copy = picture_create(picture->width, picture->height, format);
    if (copy == nullptr) {
        return nullptr;
    }
    const size_t pixels = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    if (picture->format != PixelFormat::INDEXED) {
        std::memcpy(copy->pixels, picture->pixels, pixels * static_cast<size_t>(pixel_bytes(format)));
        return copy;
    }
    for (size_t at = 0; at < pixels; ++at) {
        // Value 5 at pixel 2 copies palette bytes 15-17 to bytes 6-8.
        std::memcpy(copy->pixels + 3 * at, picture->palette + 3 * picture->pixels[at], 3);
    }
    return copy;
}

} // namespace pcximg
