/*
 * Decodes a picture with stb_image, whose callbacks draw the bytes from a FileStream. The stream
 * is read twice: the first pass learns the size and the channel count, then the stream is rewound
 * and decoded, so a picture over the side limit is refused before its pixels are made. The
 * callbacks share one Source, whose end mark must be cleared together with the file position
 * between the passes.
 */
#include "programs/pcxconv/other_formats.h"

#include <stb_image.h>

#include <cstring>

#include "dos/dos_file.h"

namespace {

struct Source {
    FileStream* stream;
    // Set by a short read, so an end of file and a failed read look the same to stb_image.
    int ended;
};

int read_bytes(void* user, char* bytes, int size) {
    auto* source = static_cast<Source*>(user);
    const size_t got = file_read(bytes, 1, static_cast<size_t>(size), source->stream);
    if (got < static_cast<size_t>(size)) {
        source->ended = 1;
    }
    return static_cast<int>(got);
}

void skip_bytes(void* user, int count) {
    auto* source = static_cast<Source*>(user);
    char scratch[256];
    // Stopping at the end keeps a large count from a damaged file from looping on. 600 bytes go as
    // 256, 256 and 88.
    while (count > 0 && !source->ended) {
        const int step = count < static_cast<int>(sizeof scratch) ? count : static_cast<int>(sizeof scratch);
        read_bytes(user, scratch, step);
        count -= step;
    }
}

int at_end(void* user) { return static_cast<Source*>(user)->ended; }

constexpr stbi_io_callbacks CALLBACKS = {read_bytes, skip_bytes, at_end};

// Back to the first byte for the second pass.
int rewind_source(Source* source) {
    source->ended = 0;
    return file_seek(source->stream, 0, FILE_SEEK_START) == 0;
}

Picture* decode(Source* source, int32_t largest_side, const char** reason) {
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_callbacks(&CALLBACKS, source, &width, &height, &channels)) {
        *reason = "not a picture pcxconv reads";
        return nullptr;
    }
    if (width > largest_side || height > largest_side) {
        *reason = "too large";
        return nullptr;
    }
    // stb_image counts 2 channels for grey with alpha and 4 for RGBA; grey alone (1) is widened to
    // RGB.
    const int wanted = channels == 2 || channels == 4 ? 4 : 3;
    if (!rewind_source(source)) {
        *reason = "read failed";
        return nullptr;
    }
    // This sets `channels` to the file's own count again, not to the count delivered, so the code
    // below sizes pixels by `wanted`.
    stbi_uc* pixels = stbi_load_from_callbacks(&CALLBACKS, source, &width, &height, &channels, wanted);
    if (pixels == nullptr) {
        *reason = stbi_failure_reason();
        return nullptr;
    }
    Picture* picture = picture_create(width, height, wanted == 4 ? PIXELS_RGBA : PIXELS_RGB);
    if (picture == nullptr) {
        *reason = "out of memory";
    } else {
        // Both buffers are taken as rows without padding: 10 x 4 pixels of RGBA are 160 bytes.
        std::memcpy(picture->pixels, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * wanted);
    }
    stbi_image_free(pixels);
    return picture;
}

} // namespace

Picture* other_format_load(const char* path, int32_t largest_side, const char** reason) {
    const char* ignored = nullptr;
    // Gives decode a place to write to even when the caller wants no reason.
    const char** why = reason != nullptr ? reason : &ignored;
    Source source{file_open(path, "rb"), 0};
    if (source.stream == nullptr) {
        *why = "cannot open";
        return nullptr;
    }
    Picture* picture = decode(&source, largest_side, why);
    file_close(source.stream);
    return picture;
}
