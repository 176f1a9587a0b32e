// The readers of the picture formats other than PCX and PNG, each in a file
// of its own, over a byte source (byte_source.h): JPEG through libjpeg-turbo,
// GIF through giflib, WebP through libwebp, BMP and TGA by the kit itself.
//
// Every reader checks the size its header states against the limits before
// it decodes a pixel, refuses a file that ends before its last pixel, and
// gives a picture whose every byte comes from the file (or, where the format
// says so, is transparent or black). The pictures are 8-bit RGB, or RGBA
// when the file can hold transparency and does.
//
// xxx_read_size: the size the header states (width x height), after reading
// only the header; 1, or 0 and the reason. xxx_read: the picture, or null
// and the reason (REASON_SIZE bytes; it names the size of a picture refused
// for its size).
#pragma once

#include <cstdint>

#include "pcximg/picture/picture.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/formats/picture_limits.h"

int jpeg_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
pcximg::Picture* jpeg_read(ByteSource* source, const PictureLimits* limits, char* reason);

// GIF: the first frame on the logical screen.
int gif_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
pcximg::Picture* gif_read(ByteSource* source, const PictureLimits* limits, char* reason);

// WebP: a still picture (an animation is refused).
int webp_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
pcximg::Picture* webp_read(ByteSource* source, const PictureLimits* limits, char* reason);

int bmp_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
pcximg::Picture* bmp_read(ByteSource* source, const PictureLimits* limits, char* reason);

int tga_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason);
pcximg::Picture* tga_read(ByteSource* source, const PictureLimits* limits, char* reason);
// 1 when the first 18 bytes make a TGA header of a kind tga_read reads
// (TGA has no signature; this is the last format tried).
int tga_header_is_plausible(const uint8_t* header, size_t size);
