// The JPEG reader on any bytes, from memory; the property is in
// format_reader_property.h. Each input is read once more as pcxconv --fit
// reads a picture it shrinks anyway, allowed smaller (down to a least size
// taken from the input's last byte): refused with a reason, or read at the
// header's size over 1, 2, 4 or 8 (rounded up) and no smaller than the
// least size allows; no heap block left held.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/format_reader_property.h"
#include "programs/pcxconv/formats/readers.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

int64_t over(int64_t side, int64_t scale) { return (side + scale - 1) / scale; }

std::string smaller_violation(const uint8_t* data, size_t size) {
    const long long blocks = heap_blocks_in_use();
    PictureLimits limits = FUZZ_LIMITS;
    limits.least_width = size > 0 ? 1 + data[size - 1] % 64 : 1;
    limits.least_height = size > 0 ? 1 + data[size - 1] / 64 * 16 : 1;
    char reason[REASON_SIZE] = "";
    ByteSource source = source_from_memory(data, size);
    Picture* picture = jpeg_read(&source, &limits, reason);
    std::string broken;
    int64_t width = 0;
    int64_t height = 0;
    ByteSource again = source_from_memory(data, size);
    if (picture == nullptr) {
        if (reason[0] == '\0') {
            broken = "a refusal without a reason";
        }
    } else if (!jpeg_read_size(&again, &width, &height, reason)) {
        broken = std::string("the header alone is refused: ") + reason;
    } else {
        bool one_scale = false;
        for (int64_t scale = 1; scale <= 8; scale *= 2) {
            one_scale = one_scale || (picture->width == over(width, scale) && picture->height == over(height, scale));
        }
        if (!one_scale) {
            broken = "read smaller at no scale of 1, 2, 4 or 8";
        } else if ((picture->width < limits.least_width && picture->width < width) ||
                   (picture->height < limits.least_height && picture->height < height)) {
            broken = "read smaller than the least size";
        }
    }
    picture_free(picture);
    if (broken.empty() && heap_blocks_in_use() != blocks) {
        broken = "a heap block was not freed";
    }
    return broken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string broken = format_reader_violation({jpeg_read, jpeg_read_size, false}, data, size);
    if (broken.empty()) {
        broken = smaller_violation(data, size);
    }
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_jpeg: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
