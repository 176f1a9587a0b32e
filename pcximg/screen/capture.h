// Capture geometry and header, the capture line handlers, and screen-to-file.
#pragma once

#include <cstdint>

#include "pcximg/format/image_file.h"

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
// not null it tells why: Status::OK, CANNOT_OPEN (the file, or memory for
// its record), the statuses of prepare_capture, NO_MEMORY or WRITE_FAILED
// (a write, the close, or the scratch block of the 256-colour trailer).
[[nodiscard]] int capture_to_file(const char* file_name, int16_t mode, int16_t page, int16_t width, int16_t height,
                                  Status* status = nullptr);
