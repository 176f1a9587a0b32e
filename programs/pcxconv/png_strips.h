// A PNG's image data compressed in strips of rows on several processors:
// each strip deflated on its own and ended on a flush to a byte boundary,
// the strips one after another one zlib stream, as one deflate would make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcximg/picture/picture.h"

// How the rows go into the stream: libpng's filter mask (one filter, or
// several to choose the smallest per row as libpng does), zlib's level
// and strategy, and the bits of a sample (values of fewer are packed) and
// samples of a pixel.
struct RowCoding {
    int filters;
    int level;
    int strategy;
    int bits;
    int channels;
};

// The zlib stream in parts, one a strip, to go out in order.
struct ZlibStream {
    uint8_t** parts;
    size_t* sizes;
    int32_t count;
};

// Whether a picture's strips may be compressed on several threads (1, at
// the start); off where one input a processor already runs. The strips,
// and so the file, are the same either way.
void png_strips_allowed(int allowed);
// The strips that suit this picture, from its size alone: 1 when it is too
// small to gain.
int32_t png_strips_for(const pcximg::Picture* picture, const RowCoding* coding);
// The picture's filtered rows compressed in `strips` strips (1 to its
// height) into `stream`; 1/0. A thread that cannot start leaves its strip
// to the calling thread.
int png_compress_strips(const pcximg::Picture* picture, const RowCoding* coding, int32_t strips, ZlibStream* stream);
// Frees the parts; a zeroed stream is ignored.
void zlib_stream_free(ZlibStream* stream);
