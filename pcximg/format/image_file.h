// The open-image record shared by the display and capture paths, and the
// reading side of the PCX library: open, close, header, trailer, scan lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_file.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/format/status.h"

namespace pcximg {

struct ImageFile;
struct VideoMode; // a row of the screen's mode table, which the format does not read

// Moves one scan line between a line buffer (plane_count x bytes_per_line
// bytes, plane 0 first) and video memory; `line` counts from 0 at the top.
using LineHandler = void (*)(ImageFile* image, uint8_t* buffer, int16_t line);

struct ImageFile {
    dos::FileStream* stream;  // owned; closed by image_close
    PcxHeader header;         // the 128 bytes as stored in the file
    uint8_t* palette;         // header.header_palette, or an owned 256-entry block
    int16_t has_vga_palette;  // 1 exactly when palette is the owned 256-entry block
    int16_t line_bytes;       // bytes of each plane moved per line, limited to the screen
    uint16_t last_byte_mask;  // display: ANDed into the last byte; capture: ORed in
    const VideoMode* mode;    // the mode table's row it was prepared for; null before
    uint16_t page_paragraphs; // added to the video segment: the page
    LineHandler line_handler;
    // Status::OK, or why the last call on the record that failed did so;
    // each call's comment names what it leaves here.
    Status status;
};

// A new record with its stream open: for_writing 0 opens an existing file
// "rb", anything else opens a new file "wb" that replaces `file_name` when
// it is closed (and refuses a name that exists as anything but a regular
// file). palette points at the record's header_palette and has_vga_palette
// is 0; nothing is read or written. Null when the record cannot be
// allocated (errno then ENOMEM) or the file opened (errno as file_open
// leaves it).
[[nodiscard]] ImageFile* image_open(const char* file_name, int for_writing);
// A new record reading the `size` bytes at `bytes` (dos/dos_file.h,
// file_open_memory): the caller keeps them alive and unchanged until
// image_close. Everything else is as image_open for reading, and every
// reading call gives what it gives on a file of the same bytes.
[[nodiscard]] ImageFile* image_open_memory(const void* bytes, size_t size);
// A new record writing into memory (file_open_memory_output): as image_open
// for writing, but the bytes go to the caller with image_close_memory_output.
[[nodiscard]] ImageFile* image_open_memory_output();
// When one of the three opens gives null, open_failure_status (status.h)
// tells why, asked straight after.
// Closes the stream and frees the trailer palette (if loaded) and the
// record; a file written whole takes its name. 1, or 0 when a write or
// closing the stream failed (a written file then leaves the name as it
// was); the record is gone either way.
[[nodiscard]] int image_close(ImageFile* image);
// Closes a record of image_open_memory_output and hands over what was
// written, as file_close_memory_output: a block of the kit's heap (freed
// with heap_free) of *size bytes, or null when a write or the close failed.
// The record is gone either way.
[[nodiscard]] uint8_t* image_close_memory_output(ImageFile* image, size_t* size);
// As image_close, but a written file never takes its name: the name keeps
// what it held, and nothing of the new file remains.
void image_discard(ImageFile* image);
// Reads the 128-byte header from offset 0 and validates it. 1, or 0 on a
// failed seek or a short read (status Status::CUT_SHORT) or an invalid header
// (Status::NOT_PCX). Leaves the stream at byte 128.
[[nodiscard]] int read_header(ImageFile* image);
// Looks 769 bytes before the end for the trailer marker and loads the 256
// colours behind it into a block the record then owns. 1 also when there is
// no marker (palette unchanged); 0 on a failed seek (a file shorter than 769
// bytes) or a failed read (status Status::CUT_SHORT) or allocation
// (Status::NO_MEMORY), with the palette fields unchanged.
[[nodiscard]] int read_vga_palette(ImageFile* image);
// Decodes exactly `length` bytes of one scan line into buffer. 1, or 0 when
// the file ends or a read fails first (the buffer then holds what was
// decoded; status Status::CUT_SHORT). A run reaching past the line's end
// fills it and is dropped. `length` is 32-bit so that long many-plane lines
// do not wrap.
[[nodiscard]] int decode_line(ImageFile* image, uint8_t* buffer, int32_t length);

} // namespace pcximg
