// The C face of the picture layer (pcximg/pcximg.h) over the C++ calls.
#include "pcximg/pcximg.h"

#include "dos/dos_file.h"
#include "dos/dos_heap.h"

#include "pcximg/format/status.h"
#include "pcximg/picture/picture.h"

using namespace pcximg;
using namespace pcximg::dos;

// The C names stand for the same values as the C++ ones, so a status or a
// format passes between the two by its number.
static_assert(PCXIMG_INDEXED == static_cast<int>(PixelFormat::INDEXED));
static_assert(PCXIMG_RGB == static_cast<int>(PixelFormat::RGB));
static_assert(PCXIMG_RGBA == static_cast<int>(PixelFormat::RGBA));
// The C statuses take their values from their order, counting up from 0, so PCXIMG_NOT_PCX is 2. A
// name inserted in the middle of one enum alone shifts the later ones and stops the build here; a
// name added at the end of one alone does not, so it needs its own line.
static_assert(PCXIMG_OK == static_cast<int>(Status::OK));
static_assert(PCXIMG_CANNOT_OPEN == static_cast<int>(Status::CANNOT_OPEN));
static_assert(PCXIMG_NOT_PCX == static_cast<int>(Status::NOT_PCX));
static_assert(PCXIMG_UNKNOWN_LAYOUT == static_cast<int>(Status::UNKNOWN_LAYOUT));
static_assert(PCXIMG_BAD_GEOMETRY == static_cast<int>(Status::BAD_GEOMETRY));
static_assert(PCXIMG_CUT_SHORT == static_cast<int>(Status::CUT_SHORT));
static_assert(PCXIMG_NO_MEMORY == static_cast<int>(Status::NO_MEMORY));
static_assert(PCXIMG_NO_SUCH_PAGE == static_cast<int>(Status::NO_SUCH_PAGE));
static_assert(PCXIMG_TOO_LARGE == static_cast<int>(Status::TOO_LARGE));
static_assert(PCXIMG_UNSUPPORTED_MODE == static_cast<int>(Status::UNSUPPORTED_MODE));
static_assert(PCXIMG_BAD_SIZE == static_cast<int>(Status::BAD_SIZE));
static_assert(PCXIMG_PAGE_OUTSIDE == static_cast<int>(Status::PAGE_OUTSIDE));
static_assert(PCXIMG_PALETTE_FAILED == static_cast<int>(Status::PALETTE_FAILED));
static_assert(PCXIMG_WRITE_FAILED == static_cast<int>(Status::WRITE_FAILED));

namespace {

// The opaque handle is the Picture itself.
Picture* picture_of(PcximgPicture* picture) { return reinterpret_cast<Picture*>(picture); }
const Picture* picture_of(const PcximgPicture* picture) { return reinterpret_cast<const Picture*>(picture); }
// A null picture becomes a null handle, which is how a failed load or create reaches the C caller.
PcximgPicture* handle_of(Picture* picture) { return reinterpret_cast<PcximgPicture*>(picture); }

// A caller that passes null for `status` does not want the reason, so nothing is stored.
void tell(Status why, PcximgStatus* status) {
    if (status != nullptr) {
        *status = static_cast<PcximgStatus>(why);
    }
}

} // namespace

extern "C" {

PcximgPicture* pcximg_load_file(const char* path, int32_t page, PcximgStatus* status) {
    Status problem = Status::OK;
    // Every negative page becomes -1, the value for a plain PCX file: -7 is passed as -1, while 0
    // stays the first DCX page.
    Picture* picture = picture_load(path, page < 0 ? -1 : page, &problem);
    if (status != nullptr) {
        *status = static_cast<PcximgStatus>(problem);
    }
    return handle_of(picture);
}

PcximgPicture* pcximg_load_memory(const void* bytes, size_t size, int32_t page, PcximgStatus* status) {
    LoadReport report{};
    Picture* picture = picture_load_memory(bytes, size, page < 0 ? -1 : page, INT64_MAX, &report);
    if (status != nullptr) {
        *status = static_cast<PcximgStatus>(report.problem);
    }
    return handle_of(picture);
}

int pcximg_page_count(const char* path, int32_t* page_count) { return dcx_page_count(path, page_count); }

PcximgPicture* pcximg_create(int32_t width, int32_t height, PcximgFormat format) {
    // The format passes by its number and is not checked here; refusing one that is no PixelFormat
    // is left to picture_create.
    return handle_of(picture_create(width, height, static_cast<PixelFormat>(format)));
}

void pcximg_free(PcximgPicture* picture) { picture_free(picture_of(picture)); }

int pcximg_save_file(const PcximgPicture* picture, const char* path, PcximgStatus* status) {
    // This start value is the status for a null picture or path, since the && chain below then
    // stops before the save can set a reason.
    Status why = Status::CANNOT_OPEN;
    const int saved =
        picture != nullptr && path != nullptr && picture_save_pcx_lossless(picture_of(picture), path, &why);
    // After a success `why` may still hold its start value, so OK is told in its place.
    tell(saved ? Status::OK : why, status);
    return saved;
}

int pcximg_save_memory(const PcximgPicture* picture, uint8_t** bytes, size_t* size, PcximgStatus* status) {
    if (picture == nullptr || bytes == nullptr || size == nullptr) {
        tell(Status::CANNOT_OPEN, status);
        return 0;
    }
    FileStream* stream = file_open_memory_output();
    if (stream == nullptr) {
        tell(Status::NO_MEMORY, status);
        return 0;
    }
    Status why = Status::OK;
    const int written = picture_write_pcx_lossless(picture_of(picture), stream, &why);
    // The size goes to a local first, so that *size keeps its value when a later check fails.
    size_t made = 0;
    // The stream is closed after a failed write too, as closing both ends it and hands over the
    // block, which must then be freed.
    uint8_t* block = file_close_memory_output(stream, &made);
    if (!written || block == nullptr) {
        heap_free(block);
        // A block that could not grow is the memory stream's write error.
        tell(written ? Status::NO_MEMORY : why, status);
        return 0;
    }
    *bytes = block;
    *size = made;
    tell(Status::OK, status);
    return 1;
}

// The block comes from the heap that heap_free serves, so a C caller must return it here and not
// to free().
void pcximg_free_bytes(uint8_t* bytes) { heap_free(bytes); }

const char* pcximg_status_text(PcximgStatus status) { return status_text(static_cast<Status>(status)); }

int32_t pcximg_width(const PcximgPicture* picture) { return picture_of(picture)->width; }

int32_t pcximg_height(const PcximgPicture* picture) { return picture_of(picture)->height; }

PcximgFormat pcximg_format(const PcximgPicture* picture) {
    // The number is also the bytes of one pixel, so a row is width times this long.
    return static_cast<PcximgFormat>(picture_of(picture)->format);
}

uint8_t* pcximg_pixels(PcximgPicture* picture) { return picture_of(picture)->pixels; }

uint8_t* pcximg_palette(PcximgPicture* picture) { return picture_of(picture)->palette; }

int32_t pcximg_palette_size(const PcximgPicture* picture) { return picture_of(picture)->palette_size; }

int pcximg_set_palette_size(PcximgPicture* picture, int32_t size) {
    Picture* own = picture_of(picture);
    // Sizes 0 and 257 are refused and the old size stays. The limit of 256 is what a one-byte
    // index can reach.
    if (own->format != PixelFormat::INDEXED || size < 1 || size > 256) {
        return 0;
    }
    // Only the count changes: going from 16 to 32 brings in triples 16 to 31 as they stand, so the
    // caller fills them through pcximg_palette.
    own->palette_size = size;
    return 1;
}

} // extern "C"
