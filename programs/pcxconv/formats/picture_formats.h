// The one dispatch of the picture formats other than PCX: the format told
// by a file's first bytes, and its reader (readers.h, png_file.h).
#pragma once

#include <cstdint>

#include "pcximg/picture/picture.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/formats/picture_limits.h"

enum PictureFormat {
    FORMAT_UNKNOWN,
    FORMAT_REFUSED, // a format pcxconv knows and does not read
    FORMAT_PNG,
    FORMAT_JPEG,
    FORMAT_GIF,
    FORMAT_WEBP,
    FORMAT_BMP,
    FORMAT_TGA,
};

// The format of the source's first bytes, which its reader reads again.
// For FORMAT_REFUSED, *refused names it ("a Radiance HDR picture").
PictureFormat picture_format(ByteSource* source, const char** refused);
// The size a picture's header states, read without decoding a pixel: 1, or
// 0 and the reason (REASON_SIZE bytes).
int read_picture_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
// The picture, or null and the reason.
pcximg::Picture* read_picture(ByteSource* source, const PictureLimits* limits, char* reason);
// read_picture on the file at `path`.
pcximg::Picture* load_picture_file(const char* path, const PictureLimits* limits, char* reason);
