// What the picture load promises for any file, a PCX file or the pages of a
// DCX file: it fails cleanly, or gives a picture that the lossless writer
// stores and the load reads back to the same colours; no memory or file is
// left held either way. The bytes are read from memory, as the copy is
// written and read back.
//
// "The same colours" is red, green, blue and alpha of every pixel, a picture
// without alpha counting as opaque: the lossless writer keeps 8 bits x 4
// planes only for a picture with transparency, so an opaque RGBA picture
// (an 8 bits x 4 planes file whose fourth plane is all FFh) comes back as
// an indexed or RGB one with the same colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "fuzz/fuzz_scratch.h"
#include "pcximg/picture/picture.h"

inline constexpr int32_t PICTURE_LOAD_PAGES_TRIED = 2;

// The pixel's red, green, blue and alpha.
inline uint32_t picture_rgba_at(const pcximg::Picture* picture, size_t at) {
    using namespace pcximg;
    const uint8_t* bytes = picture->format == PixelFormat::INDEXED
                               ? picture->palette + 3 * picture->pixels[at]
                               : picture->pixels + at * pixel_bytes(picture->format);
    const uint32_t alpha = picture->format == PixelFormat::RGBA ? bytes[3] : 0xFF;
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | alpha;
}

inline bool pictures_have_same_colours(const pcximg::Picture* first, const pcximg::Picture* second) {
    if (first->width != second->width || first->height != second->height) {
        return false;
    }
    const size_t pixels = static_cast<size_t>(first->width) * static_cast<size_t>(first->height);
    for (size_t at = 0; at < pixels; ++at) {
        if (picture_rgba_at(first, at) != picture_rgba_at(second, at)) {
            return false;
        }
    }
    return true;
}

// "" when the loaded picture keeps the promises, else the first one broken.
inline std::string loaded_picture_violation(const pcximg::Picture* picture) {
    using namespace pcximg::dos;
    using namespace pcximg;
    if (picture->width < 1 || picture->height < 1) {
        return "a picture without pixels";
    }
    if (picture->format == PixelFormat::INDEXED ? picture->palette_size < 2 || picture->palette_size > 256
                                                : picture->palette_size != 0) {
        return "a palette size that does not fit the format";
    }
    if (picture->width > PCX_LARGEST_SIDE || picture->height > PCX_LARGEST_SIDE) {
        return "";
    }
    FileStream* copy = file_open_memory_output();
    if (copy == nullptr) {
        return "no memory stream for the copy";
    }
    const int written = picture_write_pcx_lossless(picture, copy);
    size_t size = 0;
    uint8_t* bytes = file_close_memory_output(copy, &size);
    if (!written || bytes == nullptr) {
        heap_free(bytes);
        return "the lossless writer refused a loaded picture";
    }
    LoadReport report{};
    Picture* back = picture_load_memory(bytes, size, -1, INT64_MAX, &report);
    heap_free(bytes);
    const bool same = back != nullptr && pictures_have_same_colours(picture, back);
    picture_free(back);
    return same ? "" : "the lossless copy does not read back to the same colours";
}

// "" when every promise held for the file's bytes, else the first one broken.
inline std::string picture_load_violation(const uint8_t* data, size_t size) {
    using namespace pcximg;
    const long long blocks = pcximg::dos::heap_blocks_in_use();
    const int descriptor = lowest_free_descriptor();
    std::string problem;
    for (int32_t page = -1; page < PICTURE_LOAD_PAGES_TRIED && problem.empty(); ++page) {
        LoadReport report{};
        Picture* picture = picture_load_memory(data, size, page, INT64_MAX, &report);
        if ((picture == nullptr) != (report.problem != Status::OK)) {
            problem = "the result and the reason disagree";
        } else if (picture != nullptr) {
            problem = loaded_picture_violation(picture);
        }
        picture_free(picture);
    }
    if (problem.empty() && pcximg::dos::heap_blocks_in_use() != blocks) {
        problem = "a heap block was not freed";
    }
    if (problem.empty() && lowest_free_descriptor() != descriptor) {
        problem = "a file was left open";
    }
    return problem;
}
