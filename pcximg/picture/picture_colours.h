// The colours of a PCX file's pixel values where readers disagree on them:
// the readings the picture layer gives each layout.
#pragma once

#include <cstdint>

#include "pcximg/format/pcx_format.h"
#include "pcximg/picture/picture.h"

namespace pcximg {

// Sets picture->palette and palette_size for an indexed picture of the
// header's layout. `trailer` is the file's 768 trailer bytes, or null.
//   1 bit, 1 plane: black and white, whatever the header palette holds.
//   2 bits, 1 plane: what a CGA shows (background from byte 0's high four
//     bits, colour set and intensity from byte 3's bits 5 and 6) when every
//     other header palette byte is zero, else the first four header colours.
//   Other layouts of up to 4 bits: the 16 header colours; a version-3 file
//     whose header palette is one colour throughout gets the default 16.
//   8 bits, 1 plane: the trailer, else 256 grey levels.
void pcx_reading_colours(const PcxHeader* header, const uint8_t* trailer, Picture* picture);

// 1 when a header palette holds CGA settings alone (bytes 0 and 3).
int header_palette_is_cga_settings(const uint8_t* header_palette);

} // namespace pcximg
