// Pictures for the resource-limit tests, written straight to files (the
// largest ones are tens of megabytes and never held in memory whole).
#pragma once

#include <string>

#include "pcximg/format/pcx_format.h"

inline const std::string VORTAN_BANNER = "\nVORTAN - PCX Image File Write Demonstration Program\n";
inline const std::string LUMISK_BANNER = "\nLUMISK - PCX Image File Display Demonstration Program\n";
inline const std::string HEDRIX_BANNER = "\nHEDRIX - PCX Image File Examination Utility\n";

// A 320 x 200 256-colour picture of noise with a trailer: its capture in
// mode 19 runs well past the 64 KB of one stream buffer.
void write_noise_picture(const std::string& path);
// A 640 x 480 16-colour picture of noise (four planes): its capture in mode
// 18 and the PNG of its screen each take a while to write.
void write_planar_noise_picture(const std::string& path);

// A picture of `lines` lines of `planes` planes of `bytes_per_line` bytes,
// each line the same runs of 63, `width` pixels wide from x_min -32768,
// with a palette trailer.
void write_large_picture(const std::string& path, int bits_per_pixel, int planes, int bytes_per_line, int width,
                         int lines);
