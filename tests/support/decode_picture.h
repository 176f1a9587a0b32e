// Whole-picture decoding for tests: a PCX file read with our library into
// pixel values and RGB, and the same file read by an independent codec
// (netpbm, ImageMagick, Pillow, FFmpeg) into RGB, so the two can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

struct DecodedPicture {
    bool ok = false; // the header was valid and every line decoded
    int width = 0;   // x_max - x_min + 1
    int height = 0;  // y_max - y_min + 1
    int bits_per_pixel = 0;
    int planes = 0;
    bool has_trailer = false; // a version-5 256-colour trailer was loaded
    // One value per pixel, row by row. Plane k supplies bits k*bits_per_pixel
    // and up, as PCX assembles them: 1-bit x 4 planes gives the 16-colour
    // index, 8-bit x 1 the palette index, 8-bit x 3 is red | green << 8 | blue << 16.
    std::vector<uint32_t> values;
    // Three bytes per pixel: 8-bit x 3 directly; 8-bit x 1 through the trailer,
    // or as grey when there is none; everything narrower through the 16-entry
    // header palette (which in CGA files holds settings rather than colours).
    Bytes rgb;
};

// Decodes with image_open, read_header, read_vga_palette (version-5 8-bit
// files only) and decode_line. ok is false when the file cannot be opened,
// the header is invalid, the geometry does not fit the line, or a line is short.
DecodedPicture decode_picture(const std::string& path);

// The independent decoders: "pcxtoppm", "convert" (Debian's ImageMagick),
// "pillow" (Pillow of the system's python3) and "ffmpeg".
const std::vector<std::string>& oracle_tools();
// Whether the tool can run here (its binary, and for Pillow the module, exist).
bool oracle_available(const std::string& tool);
// The file decoded by the tool into three bytes per pixel; empty (and *width,
// *height 0) when the tool fails or prints something that is not a picture.
Bytes oracle_rgb(const std::string& tool, const std::string& pcx_path, int* width, int* height);

// A binary PPM (P6, maxval 255 or 65535) or PGM (P5) or PBM (P4) parsed
// into three bytes per pixel; false when it is none of these.
bool parse_pnm(const std::string& data, Bytes* rgb, int* width, int* height);
// A P6 picture of the given RGB bytes.
Bytes make_ppm(int width, int height, const Bytes& rgb);
