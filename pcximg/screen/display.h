// Display geometry, the display line handlers and the whole-image display.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcximg/format/image_file.h"
#include "pcximg/format/line_keep.h"

namespace pcximg {

// Reads and checks the header of an image opened for reading, loads the
// trailer for a version-5 file shown in mode 19, and fills the record's
// palette, line geometry, mode-table row and display handler (the one of the
// row's layout) for `mode` and `page`. 1, or 0 when the header cannot be read
// or is invalid, the trailer cannot be read (the record's status then as
// read_header and read_vga_palette leave it), or the mode is not 4-6, 13-19
// or 255 (Status::UNSUPPORTED_MODE). Moves the stream.
[[nodiscard]] int prepare_display(ImageFile* image, int16_t mode, int16_t page);

// The bytes of line `line` its handler shows: the first bytes of the first
// plane it copies, or of every plane in the planar modes; none when the line
// misses the screen (the rest of the line need only be walked). After
// prepare_display.
LineKeep shown_part(const ImageFile* image, int16_t line);

// Loads the file's palette (the trailer's, else the header's; none for a
// version-2.8 file without one) into the adapter for `mode`. 1, or 0 with
// Status::PALETTE_FAILED in the record. After prepare_display.
int apply_file_palette(ImageFile* image, int16_t mode);

// Display LineHandlers: copy one decoded line to video memory, where the
// record's row puts it.
void show_line_hercules(ImageFile* image, uint8_t* buffer, int16_t line);
void show_line_cga(ImageFile* image, uint8_t* buffer, int16_t line);
void show_line_planar(ImageFile* image, uint8_t* buffer, int16_t line);
void show_line_vga256(ImageFile* image, uint8_t* buffer, int16_t line);

// Shows a whole PCX file in the mode already set, from the top-left corner
// of `page`. 1 when every line was decoded and shown and the file closed
// cleanly, else 0. What reached the screen and palette stays. When `status`
// is not null it tells why: Status::OK, CANNOT_OPEN (the file), NOT_PCX,
// CUT_SHORT, NO_MEMORY (also for the record or the stream), UNSUPPORTED_MODE
// or PALETTE_FAILED.
[[nodiscard]] int display_image(const char* file_name, int16_t mode, int16_t page, Status* status = nullptr);
// display_image on the `size` bytes at `bytes` in place of a file: the same
// screen, palette, result and status as from a file holding those bytes.
// The bytes stay the caller's.
[[nodiscard]] int display_image_memory(const void* bytes, size_t size, int16_t mode, int16_t page,
                                       Status* status = nullptr);

} // namespace pcximg
