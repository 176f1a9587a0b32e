// WebP through libwebp, which decodes from a block in memory: the header is
// read and the size checked first, then the rest of the file (no more than
// its RIFF header says it holds), then the pixels straight into the picture.
#include <webp/decode.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/readers.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t HEADER_PART = 4096;
constexpr size_t RIFF_HEADER = 8; // "RIFF" and the size of what follows

struct Bytes {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

// Reads until `bytes` holds `wanted` bytes or the source ends. 0 when out of memory.
int read_up_to(ByteSource* source, Bytes* bytes, size_t wanted) {
    while (bytes->size < wanted) {
        if (bytes->size == bytes->capacity) {
            const size_t doubled = bytes->capacity * 2 > HEADER_PART ? bytes->capacity * 2 : HEADER_PART;
            const size_t capacity = doubled < wanted ? doubled : wanted;
            auto* larger = static_cast<uint8_t*>(heap_alloc(capacity));
            if (larger == nullptr) {
                return 0;
            }
            if (bytes->size > 0) {
                std::memcpy(larger, bytes->data, bytes->size);
            }
            heap_free(bytes->data);
            bytes->data = larger;
            bytes->capacity = capacity;
        }
        const size_t got = source_read_some(source, bytes->data + bytes->size, bytes->capacity - bytes->size);
        if (got == 0) {
            return 1;
        }
        bytes->size += got;
    }
    return 1;
}

const char* status_words(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends early";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a WebP feature pcxconv does not read";
    default: return "its data is damaged";
    }
}

// The header's features from the first bytes: 1, or 0 and the reason.
int read_features(ByteSource* source, Bytes* bytes, WebPBitstreamFeatures* features, char* reason) {
    if (!read_up_to(source, bytes, HEADER_PART)) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    const VP8StatusCode status = WebPGetFeatures(bytes->data, bytes->size, features);
    if (status != VP8_STATUS_OK) {
        std::snprintf(reason, REASON_SIZE, "damaged WebP file: %s", status_words(status));
        return 0;
    }
    if (features->has_animation) {
        std::snprintf(reason, REASON_SIZE, "an animated WebP picture, which pcxconv does not read");
        return 0;
    }
    return 1;
}

// The size of the whole file as its RIFF header states it; a bare
// bitstream (no RIFF header) runs to the end of the source.
size_t file_size_stated(const Bytes* bytes) {
    if (bytes->size >= RIFF_HEADER && std::memcmp(bytes->data, "RIFF", 4) == 0) {
        return RIFF_HEADER + get_le32(bytes->data + 4);
    }
    return SIZE_MAX;
}

Picture* decode(const Bytes* bytes, const WebPBitstreamFeatures* features, char* reason) {
    const PixelFormat format = features->has_alpha ? PixelFormat::RGBA : PixelFormat::RGB;
    Picture* picture = picture_create(features->width, features->height, format);
    WebPDecoderConfig config;
    if (picture == nullptr || !WebPInitDecoderConfig(&config)) {
        picture_free(picture);
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return nullptr;
    }
    config.output.colorspace = features->has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture->pixels;
    config.output.u.RGBA.stride = picture->width * pixel_bytes(format);
    config.output.u.RGBA.size = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height) *
                                static_cast<size_t>(pixel_bytes(format));
    const VP8StatusCode status = WebPDecode(bytes->data, bytes->size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        picture_free(picture);
        std::snprintf(reason, REASON_SIZE, "damaged WebP file: %s", status_words(status));
        return nullptr;
    }
    return picture;
}

} // namespace

int webp_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    Bytes bytes{};
    WebPBitstreamFeatures features;
    const int ok = read_features(source, &bytes, &features, reason);
    heap_free(bytes.data);
    if (ok) {
        *width = features.width;
        *height = features.height;
    }
    return ok;
}

Picture* webp_read(ByteSource* source, const PictureLimits* limits, char* reason) {
    Bytes bytes{};
    WebPBitstreamFeatures features;
    Picture* picture = nullptr;
    if (read_features(source, &bytes, &features, reason) &&
        picture_fits(limits, features.width, features.height, reason)) {
        if (!read_up_to(source, &bytes, file_size_stated(&bytes))) {
            std::snprintf(reason, REASON_SIZE, "out of memory");
        } else {
            picture = decode(&bytes, &features, reason);
        }
    }
    heap_free(bytes.data);
    return picture;
}
