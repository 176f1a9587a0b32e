// Capture geometry and header, the capture line handlers, and screen-to-file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcximg/format/image_file.h"

namespace pcximg {

// Fills the record's header, capture geometry, mode-table row and capture
// handler (the one of the row's layout) for the screen of `mode` and
// `page`, width x height pixels from the top-left corner clamped to the
// screen. 1, or 0 for an unsupported mode, a size below 1, a page outside
// the video window, or when the palette scratch buffer cannot be allocated
// (the record's status then Status::UNSUPPORTED_MODE, BAD_SIZE, PAGE_OUTSIDE
// or NO_MEMORY).
[[nodiscard]] int prepare_capture(ImageFile* image, int16_t mode, int16_t page, int16_t width, int16_t height);

// Capture LineHandlers: fill one line buffer from video memory, where the
// record's row puts the line, padding bits and pad byte set to 1.
void grab_line_hercules(ImageFile* image, uint8_t* buffer, int16_t line);
void grab_line_cga(ImageFile* image, uint8_t* buffer, int16_t line);
void grab_line_planar(ImageFile* image, uint8_t* buffer, int16_t line);
void grab_line_vga256(ImageFile* image, uint8_t* buffer, int16_t line);

// Writes the screen of `mode` as a new PCX file, which replaces `file_name`
// in one step. 1 when the whole file was written and closed; 0 otherwise,
// and then `file_name` is exactly as it was before the call (a name that
// exists as anything but a regular file is never opened). When `status` is
// not null it tells why: Status::OK, CANNOT_OPEN (the file), the statuses
// of prepare_capture, NO_MEMORY (also for the record or the stream) or
// WRITE_FAILED (a write, the close, or the scratch block of the 256-colour
// trailer).
[[nodiscard]] int capture_to_file(const char* file_name, int16_t mode, int16_t page, int16_t width, int16_t height,
                                  Status* status = nullptr);
// capture_to_file into memory: on 1, *bytes is a block of the kit's heap
// (dos/dos_heap.h; the caller frees it with heap_free) holding the *size
// bytes capture_to_file writes to a file. 0, with *bytes and *size
// untouched, on the failures capture_to_file reports, with the same
// statuses (WRITE_FAILED also when the block could not grow).
[[nodiscard]] int capture_to_memory(int16_t mode, int16_t page, int16_t width, int16_t height, uint8_t** bytes,
                                    size_t* size, Status* status = nullptr);

} // namespace pcximg
