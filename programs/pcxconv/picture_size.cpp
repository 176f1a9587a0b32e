/*
 * Finds a picture's pixel count from its header and turns a count into a memory estimate.
 * picture_pixels picks the way by the input's kind: PCX and DCX go through the PCX loader's
 * report, other kinds through the size reader of the picture formats.
 */
#include "programs/pcxconv/picture_size.h"

#include <cstdint>

#include "dos/dos_file.h"
#include "pcximg/picture/picture.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/formats/picture_formats.h"
#include "programs/pcxconv/formats/picture_limits.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr long long BYTES_PER_PIXEL = 8; // a reader's RGBA copy and the picture's
constexpr long long FIXED_BYTES = 16LL << 20;

// A PCX picture or a DCX page: its header alone, read by the loader itself.
long long pcx_pixels(const char* path, int32_t page) {
    // Zeroed first, so a load that fails before it has a size gives 0 pixels. The report is what
    // counts here; the picture is freed unused.
    LoadReport report{};
    Picture* picture = picture_load_within(path, page, 0, &report);
    picture_free(picture);
    return static_cast<long long>(report.width) * report.height;
}

long long other_pixels(const char* path) {
    FileStream* stream = file_open(path, "rb");
    if (stream == nullptr) {
        return 0;
    }
    ByteSource source = source_from_stream(stream);
    int64_t width = 0;
    int64_t height = 0;
    char reason[REASON_SIZE];
    const int known = read_picture_size(&source, &width, &height, reason);
    file_close(stream);
    return known && width > 0 && height > 0 ? width * height : 0;
}

} // namespace

long long picture_pixels(const InputFile* input) {
    const char* path = input_path(input);
    switch (input->kind) {
    case INPUT_PCX: return pcx_pixels(path, -1);
    case INPUT_DCX: {
        // Pages are converted one at a time in this estimate, so the largest counts, not the sum.
        long long largest = 0;
        for (int32_t page = 0; page < input->pages; ++page) {
            const long long pixels = pcx_pixels(path, page);
            largest = pixels > largest ? pixels : largest;
        }
        return largest;
    }
    default: return other_pixels(path);
    }
}

// For 640 x 480, 307200 pixels take 2457600 bytes, and with the fixed 16 MiB 19234816.
long long conversion_bytes(long long pixels) { return pixels * BYTES_PER_PIXEL + FIXED_BYTES; }
