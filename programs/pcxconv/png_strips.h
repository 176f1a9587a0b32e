// A PNG's image data compressed in strips of rows on several processors:
// each strip deflated on its own and ended on a flush to a byte boundary,
// the strips one after another one zlib stream, as one deflate would make.
// The same machinery compresses a sample of the rows two ways at once, to
// choose between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_file.h"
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

// Rows taken as a sample: those whose y % stride is below band (1 and 1:
// every row), one after another as if they were the whole picture.
struct RowSample {
    int32_t band;
    int32_t stride;
};

// The strips of one picture, their streams and buffers; opaque.
struct StripWork;

// Whether a picture's strips may be compressed on several threads (1, at
// the start); off where one input a processor already runs. The strips,
// and so the file, are the same either way.
void png_strips_allowed(int allowed);
// The strips that suit this picture, from its size alone: 1 when it is too
// small to gain.
int32_t png_strips_for(const pcximg::Picture* picture, const RowCoding* coding);
// Everything the picture's filtered rows need to be compressed in `strips`
// strips (1 to its height), allocated before anything is written; null
// when memory runs short or `strips` is out of range.
StripWork* png_strips_prepare(const pcximg::Picture* picture, const RowCoding* coding, int32_t strips);
// Compresses the strips and writes them into `stream` as IDAT chunks, one a
// strip, each as soon as it and those before it are done; 1/0. A thread
// that cannot start leaves its strips to the others.
int png_strips_write(StripWork* work, pcximg::dos::FileStream* stream);
// Frees the work; null is ignored.
void png_strips_free(StripWork* work);
// 1 when the sample of the picture's rows compresses smaller (in a PNG of
// those rows, as libpng writes it) as `first` than as `second`; 0 when it
// does not or memory runs short. The two are compressed side by side, and
// each stops once the other's size decides.
int png_sample_smaller(const pcximg::Picture* picture, const RowCoding* first, const RowCoding* second,
                       const RowSample* sample);
