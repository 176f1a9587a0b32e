// Scan lines of a PCX file made from a picture: shared by the writer and
// by the lossless layout choice, which weighs layouts by their encoded size.
#pragma once

#include <cstdint>

#include "pcximg/picture/picture.h"

namespace pcximg {

// 1 when the picture can be written in the layout: an indexed picture in a
// layout of up to 8 bits a pixel that picture_load_pcx reads, an RGB one as
// 8 bits x 3 planes, an RGBA one as 8 bits x 3 (alpha dropped) or x 4; at
// most PCX_LARGEST_SIDE pixels each way.
int pcx_layout_fits(const Picture* picture, int bits_per_pixel, int planes);
// Bytes of one plane of one line: the width's bits rounded up to an even
// number of bytes.
int32_t pcx_plane_bytes(int32_t width, int bits_per_pixel);
// Fills `line` (planes x pcx_plane_bytes bytes) with row y in the layout;
// padding bits are 0.
void build_pcx_line(const Picture* picture, int bits_per_pixel, int planes, int32_t y, uint8_t* line);

} // namespace pcximg
