// The picture load on any file: a PCX file, or the pages of a DCX file.
// Property: the load fails cleanly, or gives a picture that the lossless
// writer stores and the load reads back to the same colours; no memory or
// file is left held either way.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos_heap.h"
#include "fuzz/fuzz_scratch.h"
#include "pcximg/picture.h"

namespace {

constexpr int32_t PAGES_TRIED = 2;

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "fuzz_picture_load: %s\n", what);
    std::abort();
}

int same_colours(const Picture* first, const Picture* second) {
    Picture* one = picture_as_rgb(first);
    Picture* other = picture_as_rgb(second);
    int same = one != nullptr && other != nullptr && one->width == other->width && one->height == other->height &&
               one->format == other->format;
    if (same) {
        const size_t size = static_cast<size_t>(one->width) * static_cast<size_t>(one->height) * one->format;
        same = std::memcmp(one->pixels, other->pixels, size) == 0;
    }
    picture_free(one);
    picture_free(other);
    return same;
}

void check_picture(const Picture* picture, const std::string& copy_path) {
    if (picture->width < 1 || picture->height < 1) {
        violated("a picture without pixels");
    }
    if (picture->format == PIXELS_INDEXED ? picture->palette_size < 2 || picture->palette_size > 256
                                          : picture->palette_size != 0) {
        violated("a palette size that does not fit the format");
    }
    if (picture->width > PCX_LARGEST_SIDE || picture->height > PCX_LARGEST_SIDE) {
        return;
    }
    if (!picture_save_pcx_lossless(picture, copy_path.c_str())) {
        violated("the lossless writer refused a loaded picture");
    }
    Picture* back = picture_load_pcx(copy_path.c_str());
    if (back == nullptr || !same_colours(picture, back)) {
        violated("the lossless copy does not read back to the same colours");
    }
    picture_free(back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input_path = scratch_path("picture-in.pcx");
    static const std::string copy_path = scratch_path("picture-copy.pcx");
    if (!write_scratch(input_path, data, size)) {
        return 0;
    }
    const long long blocks = heap_blocks_in_use();
    const int descriptor = lowest_free_descriptor();
    for (int32_t page = -1; page < PAGES_TRIED; ++page) {
        LoadProblem problem = LOAD_OK;
        Picture* picture = picture_load(input_path.c_str(), page, &problem);
        if ((picture == nullptr) != (problem != LOAD_OK)) {
            violated("the result and the reason disagree");
        }
        if (picture != nullptr) {
            check_picture(picture, copy_path);
        }
        picture_free(picture);
    }
    if (heap_blocks_in_use() != blocks) {
        violated("a heap block was not freed");
    }
    if (lowest_free_descriptor() != descriptor) {
        violated("a file was left open");
    }
    return 0;
}
