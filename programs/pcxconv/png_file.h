// PNG files in and out, through the DOS runtime's file streams and heap.
#pragma once

#include "pcximg/picture/picture.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/formats/picture_limits.h"

// The size in a PNG file's header: 1, or 0 and the reason (REASON_SIZE bytes).
int png_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
// The picture in a PNG file as 8-bit RGB, or RGBA when the file has any
// transparency (an alpha channel or a transparent colour); 16-bit samples
// keep their high byte. Null when the file cannot be read or is no PNG, or
// is larger than the limits allow (refused before its pixels are decoded);
// `reason` then says why.
pcximg::Picture* png_read(ByteSource* source, const PictureLimits* limits, char* reason);
// Writes the picture as a PNG file, replacing `path` in one step: an
// indexed picture as grey levels when its palette is the grey ramp of its
// size, else with its palette (its entries, no more) at the fewest bits its
// palette size needs; RGB and RGBA as they are. 1/0; on 0 the name keeps
// what it held (the earlier file, or none).
int png_save(const pcximg::Picture* picture, const char* path);
// The same into a writing stream of the file layer, from where it stands;
// the caller closes it.
int png_write(const pcximg::Picture* picture, pcximg::dos::FileStream* stream);
// The same with the rows compressed in `strips` strips (1 to the height),
// as png_write does on its own for a large picture; for tests.
int png_write_in_strips(const pcximg::Picture* picture, pcximg::dos::FileStream* stream, int32_t strips);
