// Writing whole pictures as PCX files in a chosen layout.
#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/picture/pcx_lines.h"
#include "pcximg/picture/picture.h"
#include "pcximg/picture/save_steps.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

// Every save here checks that the layout suits the picture, then writes a header, the encoded
// lines and, if wanted, a palette trailer, in that order. Each line is built in one reused buffer
// holding all its planes one after another, and is encoded from there to the stream. The file and
// memory saves wrap the same stream writer, and a failure at any step ends the save with 0 and a
// reason in the status. Line building and plane sizes are also used by the lossless choice, so
// changes to them affect its measurements too.
constexpr int WRITTEN_DPI = 72;

// Clearing the whole header first leaves the fields not set below, the picture's origin among
// them, at zero.
void fill_header(const Picture* picture, const PcxWriteLayout* layout, PcxHeader* header) {
    std::memset(header, 0, sizeof *header);
    header->manufacturer = PCX_MANUFACTURER;
    header->version = PCX_VERSION_3_0;
    header->encoding = PCX_ENCODING_RLE;
    header->bits_per_pixel = layout->bits_per_pixel;
    // The maxima are the last column and row, not counts: a width of 320 is stored as 319.
    pcx_set16(&header->x_max, picture->width - 1);
    pcx_set16(&header->y_max, picture->height - 1);
    pcx_set16(&header->h_dpi, WRITTEN_DPI);
    pcx_set16(&header->v_dpi, WRITTEN_DPI);
    // A palette given in the layout wins over the picture's own. With neither, as for plain RGB,
    // the header palette stays zero.
    if (layout->has_header_palette) {
        std::memcpy(header->header_palette, layout->header_palette, PCX_HEADER_PALETTE_SIZE);
    } else if (picture->format == PixelFormat::INDEXED) {
        std::memcpy(header->header_palette, picture->palette, PCX_HEADER_PALETTE_SIZE);
    }
    header->plane_count = layout->planes;
    pcx_set16(&header->bytes_per_line, pcx_plane_bytes(picture->width, layout->bits_per_pixel));
    pcx_set16(&header->palette_type, PCX_PALETTE_COLOUR);
}

// 1, or 0 with *why NO_MEMORY (the line buffer) or WRITE_FAILED.
int write_lines(const Picture* picture, const PcxWriteLayout* layout, FileStream* stream, Status* why) {
    // The planes are encoded together as one block of this length, so it must equal what
    // build_pcx_line fills.
    const int32_t length = layout->planes * pcx_plane_bytes(picture->width, layout->bits_per_pixel);
    uint8_t* line = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(length)));
    if (line == nullptr) {
        *why = Status::NO_MEMORY;
        return 0;
    }
    int ok = 1;
    for (int32_t y = 0; ok && y < picture->height; ++y) {
        build_pcx_line(picture, layout->bits_per_pixel, layout->planes, y, line);
        ok = encode_line(line, length, stream);
    }
    heap_free(line);
    if (!ok) {
        *why = Status::WRITE_FAILED;
    }
    return ok;
}

// Pixel values of `bits` bits spread over the planes, the lowest bits in plane 0.
void spread_values(const Picture* picture, int bits, int planes, const uint8_t* row, uint8_t* line) {
    const int32_t plane_bytes = pcx_plane_bytes(picture->width, bits);
    // At 8 bits a value fills its byte and there is a single plane, so the row is copied as it is;
    // the pad byte of an odd width keeps the zero set by build_pcx_line.
    if (bits == 8) {
        std::memcpy(line, row, static_cast<size_t>(picture->width));
        return;
    }
    const int mask = (1 << bits) - 1;
    // Packing works only for bit counts that divide 8.
    const int per_byte = 8 / bits;
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* bytes = line + static_cast<size_t>(plane) * static_cast<size_t>(plane_bytes);
        // With 1 bit and 4 planes, value 5 (0101) puts 1, 0, 1, 0 into planes 0 to 3.
        const int shift = plane * bits;
        // A byte at a time, the leftmost pixel in the high bits; pixels past
        // the width stay zero.
        int32_t at = 0;
        for (int32_t first = 0; first < picture->width; first += per_byte) {
            int value = 0;
            for (int i = 0; i < per_byte; ++i) {
                const int32_t x = first + i;
                // The width test comes before the read, so the row is never read past its end. At
                // width 10 and 1 bit, the second byte holds pixels 8 and 9 in its top two bits and
                // zeros below.
                value = (value << bits) | (x < picture->width ? (row[x] >> shift) & mask : 0);
            }
            bytes[at++] = static_cast<uint8_t>(value);
        }
    }
}

} // namespace

// Rounds up to whole bytes, then to an even count: 17 pixels of 1 bit need 3 bytes and get 4. The
// product is taken in 64 bits so that a large width cannot overflow it.
int32_t pcx_plane_bytes(int32_t width, int bits_per_pixel) {
    const int32_t bytes = static_cast<int32_t>((static_cast<int64_t>(width) * bits_per_pixel + 7) / 8);
    return bytes + (bytes & 1);
}

// Only the shape is checked, not the pixel values: the caller must see that they fit, since
// spread_values keeps just the low bits * planes bits. RGBA in 3 planes is accepted and loses its
// alpha.
int pcx_layout_fits(const Picture* picture, int bits_per_pixel, int planes) {
    if (picture->width > PCX_LARGEST_SIDE || picture->height > PCX_LARGEST_SIDE) {
        return 0;
    }
    switch (picture->format) {
    case PixelFormat::INDEXED: return pcx_layout_is_known(bits_per_pixel, planes) && bits_per_pixel * planes <= 8;
    case PixelFormat::RGB: return bits_per_pixel == 8 && planes == 3;
    case PixelFormat::RGBA: return bits_per_pixel == 8 && (planes == 3 || planes == 4);
    }
    return 0;
}

void build_pcx_line(const Picture* picture, int bits_per_pixel, int planes, int32_t y, uint8_t* line) {
    const int32_t plane_bytes = pcx_plane_bytes(picture->width, bits_per_pixel);
    // The buffer is reused from line to line, and pad bytes are not written below, so without this
    // they would carry stale data into the file.
    std::memset(line, 0, static_cast<size_t>(planes) * static_cast<size_t>(plane_bytes));
    const uint8_t* row = picture_row(picture, y);
    if (picture->format == PixelFormat::INDEXED) {
        spread_values(picture, bits_per_pixel, planes, row, line);
        return;
    }
    for (int plane = 0; plane < planes; ++plane) {
        uint8_t* bytes = line + static_cast<size_t>(plane) * static_cast<size_t>(plane_bytes);
        for (int32_t x = 0; x < picture->width; ++x) {
            // Interleaved pixels are pulled apart by component: 1 2 3, 4 5 6 becomes the planes 1
            // 4, 2 5 and 3 6.
            bytes[x] = row[static_cast<size_t>(x) * pixel_bytes(picture->format) + plane];
        }
    }
}

int picture_write_pcx(const Picture* picture, const PcxWriteLayout* layout, FileStream* stream, Status* status) {
    Status own;
    Status* why = save_status(status, &own);
    if (!pcx_layout_fits(picture, layout->bits_per_pixel, layout->planes)) {
        return save_failed(why, Status::UNKNOWN_LAYOUT);
    }
    // A trailer asked for with an RGB picture or fewer than 8 bits is left out without an error.
    const int trailer = layout->write_trailer && picture->format == PixelFormat::INDEXED && layout->bits_per_pixel == 8;
    PcxHeader header;
    fill_header(picture, layout, &header);
    if (file_write(&header, PCX_HEADER_SIZE, 1, stream) != 1) {
        return save_failed(why, Status::WRITE_FAILED);
    }
    // write_lines has already set the reason, which may be NO_MEMORY, so it is not overwritten
    // here.
    if (!write_lines(picture, layout, stream, why)) {
        return 0;
    }
    if (trailer && !write_trailer(picture->palette, stream)) {
        return save_failed(why, Status::WRITE_FAILED);
    }
    return 1;
}

int picture_save_pcx(const Picture* picture, const PcxWriteLayout* layout, const char* path, Status* status) {
    Status own;
    Status* why = save_status(status, &own);
    // An unusable layout creates nothing, not even a temporary.
    if (!pcx_layout_fits(picture, layout->bits_per_pixel, layout->planes)) {
        return save_failed(why, Status::UNKNOWN_LAYOUT);
    }
    return save_to_file(path, why, [&](FileStream* stream) { return picture_write_pcx(picture, layout, stream, why); });
}

// On failure *bytes and *size are left untouched, and a layout that does not fit is refused before
// a stream is opened.
int picture_save_memory(const Picture* picture, const PcxWriteLayout* layout, uint8_t** bytes, size_t* size,
                        Status* status) {
    Status own;
    Status* why = save_status(status, &own);
    if (!pcx_layout_fits(picture, layout->bits_per_pixel, layout->planes)) {
        return save_failed(why, Status::UNKNOWN_LAYOUT);
    }
    return save_to_memory(bytes, size, why,
                          [&](FileStream* stream) { return picture_write_pcx(picture, layout, stream, why); });
}

} // namespace pcximg
