// Palette programming for the display.
#pragma once

#include <cstdint>

namespace pcximg {

// Programs the adapter's colours from 8-bit triples for the mode already
// set. 1, or 0 when the temporary table cannot be allocated or the mode is
// not 4-6, 13-19 or 255.
[[nodiscard]] int apply_palette(const uint8_t* palette, int16_t mode);
// The same for a palette of `entry_count` triples (16 or 256): in mode 19
// the DAC entries from entry_count on keep the colours the DAC holds (the
// mode set's defaults), and nothing past the given triples is read.
// apply_palette is this with 256 triples.
[[nodiscard]] int apply_palette_entries(const uint8_t* palette, int entry_count, int16_t mode);
// CGA modes 4-6: background from palette byte 0, palette number from byte 3.
void apply_cga_palette(const uint8_t* palette, int16_t mode);

} // namespace pcximg
