// The property of the picture readers' fuzz targets (fuzz_jpeg, fuzz_gif,
// fuzz_webp, fuzz_bmp, fuzz_tga, fuzz_png), on any bytes read from memory:
// the reader refuses with a reason, or gives a picture within the limits
// whose size the header alone states too (a GIF's screen may grow to hold
// its first frame); no heap block is left held either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/dos_heap.h"
#include "pcximg/picture/picture.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/formats/picture_limits.h"

struct FormatReader {
    pcximg::Picture* (*read)(ByteSource* source, const PictureLimits* limits, char* reason);
    int (*read_size)(ByteSource* source, int64_t* width, int64_t* height, char* reason);
    bool canvas_may_grow;
};

// Small enough that each input stays quick under the sanitizers.
inline constexpr PictureLimits FUZZ_LIMITS = {int64_t{1} << 22, pcximg::PCX_LARGEST_SIDE};

// Empty when the property holds, else what broke it.
inline std::string format_reader_violation(const FormatReader& reader, const uint8_t* data, size_t size) {
    using namespace pcximg;
    const long long blocks = pcximg::dos::heap_blocks_in_use();
    char reason[REASON_SIZE] = "";
    ByteSource source = source_from_memory(data, size);
    Picture* picture = reader.read(&source, &FUZZ_LIMITS, reason);
    std::string broken;
    if (picture == nullptr) {
        if (reason[0] == '\0') {
            broken = "a refusal without a reason";
        }
    } else {
        int64_t width = 0;
        int64_t height = 0;
        char size_reason[REASON_SIZE] = "";
        ByteSource again = source_from_memory(data, size);
        const int64_t pixels = static_cast<int64_t>(picture->width) * picture->height;
        if (picture->width < 1 || picture->height < 1 || pixels > FUZZ_LIMITS.max_pixels ||
            picture->width > FUZZ_LIMITS.largest_side || picture->height > FUZZ_LIMITS.largest_side) {
            broken = "a picture outside the limits";
        } else if (picture->format == PixelFormat::INDEXED || picture->palette_size != 0) {
            broken = "an indexed picture";
        } else if (!reader.read_size(&again, &width, &height, size_reason)) {
            broken = std::string("the header alone is refused: ") + size_reason;
        } else if (reader.canvas_may_grow ? width > picture->width || height > picture->height
                                          : width != picture->width || height != picture->height) {
            broken = "the header states another size";
        }
    }
    picture_free(picture);
    if (broken.empty() && pcximg::dos::heap_blocks_in_use() != blocks) {
        broken = "a heap block was not freed";
    }
    return broken;
}
