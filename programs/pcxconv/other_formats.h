// Pictures in the formats read by stb_image: JPEG, BMP, GIF (its first
// frame), TGA, and the rarer PSD, HDR, PIC and PNM.
#pragma once

#include "pcximg/picture.h"

// The picture as 8-bit RGB, or RGBA when the file has an alpha channel.
// Null when it cannot be read; *reason (when given) then says why.
// Pictures wider or taller than `largest_side` are refused before they are
// decoded.
Picture* other_format_load(const char* path, int32_t largest_side, const char** reason);
