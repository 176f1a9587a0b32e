// Whole pictures in memory, and PCX files read into and written from them:
// the layer for converters, which need every pixel at once rather than the
// scan lines the display streams to video memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcximg/format/status.h"

namespace pcximg::dos {
struct FileStream;
} // namespace pcximg::dos

namespace pcximg {

// The value is the number of bytes of one pixel (pixel_bytes).
enum class PixelFormat { INDEXED = 1, RGB = 3, RGBA = 4 };

[[nodiscard]] inline constexpr int pixel_bytes(PixelFormat format) { return static_cast<int>(format); }

struct Picture {
    int32_t width;
    int32_t height;
    PixelFormat format;
    uint8_t* pixels;          // height rows of width x format bytes, no padding; owned
    int32_t palette_size;     // indexed: the meaningful entries (1-256); else 0
    uint8_t palette[256 * 3]; // 8-bit red, green, blue triples
};

// A picture with zeroed pixels and palette (palette_size 0), or null for a
// width or height below 1, a size that does not fit memory, or no memory.
[[nodiscard]] Picture* picture_create(int32_t width, int32_t height, PixelFormat format);
// Frees the pixels and the record; null is ignored.
void picture_free(Picture* picture);
// The first byte of row y.
uint8_t* picture_row(const Picture* picture, int32_t y);
// A new RGB picture of an indexed picture's colours, or a copy of an RGB or
// RGBA picture; null when there is no memory.
[[nodiscard]] Picture* picture_as_rgb(const Picture* picture);

// Reads a PCX file of any layout real files use: 1 bit with 1-4 planes,
// 2 or 4 bits packed, 8 bits with or without the 256-colour trailer (indexed),
// 8 bits x 3 or x 4 planes (RGB, RGBA); run-length coded or stored. The
// picture is the window x_min..x_max by y_min..y_max; line padding is not
// part of it. Which colours the values of each layout stand for is told in
// picture_colours.h. Null on any failure.
[[nodiscard]] Picture* picture_load_pcx(const char* path);
// 1 for the layouts picture_load_pcx reads: 1 bit x 1-4 planes, 2 bits x 1-2,
// 4 bits x 1, 8 bits x 1, 3 or 4.
int pcx_layout_is_known(int bits_per_pixel, int planes);

// picture_load_pcx (page -1) or picture_load_dcx_page, with the reason of a
// failure in *problem when problem is not null.
[[nodiscard]] Picture* picture_load(const char* path, int32_t page, Status* problem);
// Header bytes outside the format's rules that the load read past, as the
// readers of other tools do: an unknown version counts for nothing (the
// layout comes from the other fields), and an encoding other than 0 (stored)
// is taken as run-length. The library prints nothing; a program may warn.
enum LoadLeniency { LENIENT_VERSION = 1, LENIENT_ENCODING = 2 };

// What picture_load_within tells besides the picture.
struct LoadReport {
    Status problem; // Status::OK, or why the load failed (its text: status_text)
    int32_t width;  // the size the header states, once it is read; else 0
    int32_t height;
    int leniency; // LENIENT_* bits, 0 for a header within the rules
    // The header's bytes (once one was read), so messages can name them.
    uint8_t version;
    uint8_t encoding;
    uint8_t bits_per_pixel;
    uint8_t planes;
};
// picture_load with a pixel budget and everything of *report filled (report
// must not be null): a picture of more than `max_pixels` pixels is refused
// (Status::TOO_LARGE) once its header is read, before anything is allocated for
// it. With max_pixels 0 only the header is read: the size is in the report,
// the problem Status::TOO_LARGE when it is a picture.
[[nodiscard]] Picture* picture_load_within(const char* path, int32_t page, int64_t max_pixels, LoadReport* report);
// picture_load_within on the `size` bytes at `bytes` in place of a file: the
// same picture and the same report as from a file holding those bytes, a
// PCX file (page -1) or a page of a DCX file. The bytes stay the caller's;
// Status::CANNOT_OPEN only when no stream could be had (NO_MEMORY, as on a
// file, when memory for the record or stream ran out).
[[nodiscard]] Picture* picture_load_memory(const void* bytes, size_t size, int32_t page, int64_t max_pixels,
                                           LoadReport* report);

// DCX, the multi-page container of PCX pages. The number of pages through
// page_count: 1, or 0 when the file is no DCX file or cannot be read.
[[nodiscard]] int dcx_page_count(const char* path, int32_t* page_count);
// dcx_page_count on bytes in memory.
[[nodiscard]] int dcx_page_count_memory(const void* bytes, size_t size, int32_t* page_count);
// Page `page` (0-based) as a picture, or null.
[[nodiscard]] Picture* picture_load_dcx_page(const char* path, int32_t page);

// The layout of a PCX file to write.
struct PcxWriteLayout {
    uint8_t bits_per_pixel;     // 1, 2, 4 or 8
    uint8_t planes;             // 1-4
    int has_header_palette;     // 1: header_palette is written byte for byte
    uint8_t header_palette[48]; // e.g. CGA: byte 0's high nibble the background, byte 3 the colour set
    int write_trailer;          // 1: the 256-colour trailer from picture->palette (8-bit files)
};

// Writes an indexed picture in the given layout (bit p of a pixel value goes
// to plane p when planes of 1 bit are asked for; packed layouts take the value
// itself), or an RGB(A) picture as 8 bits x 3 (x 4) planes. Replaces `path`
// in one step through the file layer's write streams. 1, or 0 on an unusable
// layout or a failure; on 0 the name keeps what it held. When `status` is
// not null it tells why: Status::OK, UNKNOWN_LAYOUT (a layout of
// pcx_layout_fits's refusals: one the picture's format cannot be written
// in, or a side past PCX_LARGEST_SIDE; nothing is created), CANNOT_OPEN (the
// file), NO_MEMORY (the stream or the line buffer) or WRITE_FAILED (a write
// or the close).
[[nodiscard]] int picture_save_pcx(const Picture* picture, const PcxWriteLayout* layout, const char* path,
                                   Status* status = nullptr);
// The same into a writing stream of the file layer (dos/dos_file.h), from
// where it stands; the caller closes it (a failed write shows there too).
// The statuses as picture_save_pcx's but CANNOT_OPEN.
[[nodiscard]] int picture_write_pcx(const Picture* picture, const PcxWriteLayout* layout, dos::FileStream* stream,
                                    Status* status = nullptr);
// picture_save_pcx into memory: on 1, *bytes is a block of the kit's heap
// (dos/dos_heap.h; the caller frees it with heap_free) holding the *size
// bytes that picture_save_pcx writes to a file. 0, with *bytes and *size
// untouched, on an unusable layout or a failure, with the statuses of
// picture_save_pcx (NO_MEMORY also for the block; WRITE_FAILED also when it
// could not grow).
[[nodiscard]] int picture_save_memory(const Picture* picture, const PcxWriteLayout* layout, uint8_t** bytes,
                                      size_t* size, Status* status = nullptr);
// Writes the smallest layout that holds the picture's colours exactly: up to
// 256 colours 8 bits with the trailer, or 1 bit x 1-4 planes where those
// hold them and make a smaller file; more colours 8 bits x 3 planes; any
// transparency 8 bits x 4 planes. Read back, the file gives exactly the
// picture's colours. 1/0, with the statuses of picture_save_pcx (NO_MEMORY
// also for the colour count and layout choice).
[[nodiscard]] int picture_save_pcx_lossless(const Picture* picture, const char* path, Status* status = nullptr);
// The same into a writing stream, as picture_write_pcx.
[[nodiscard]] int picture_write_pcx_lossless(const Picture* picture, dos::FileStream* stream, Status* status = nullptr);

// The widest and tallest picture a PCX file holds (16-bit window and line fields).
inline constexpr int32_t PCX_LARGEST_SIDE = 32766;

} // namespace pcximg
