// Shared pieces of the cross-checks against independent PCX codecs: the
// synthetic pictures handed to foreign encoders, pixel comparisons, and the
// check of hedrix's report against what independent decoders read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/decode_picture.h"
#include "tests/support/test_files.h"

// An RGB picture, three bytes per pixel, row by row.
struct RgbPicture {
    int width;
    int height;
    Bytes rgb;
};

// A picture with `colours` distinct colours (2 to 256, or 0 for thousands):
// solid blocks on the left (long runs), a busy pattern on the right (few
// runs), and an odd width so that lines need padding.
RgbPicture synthetic_picture(int colours);
// A grey picture of 256 levels with the same block-and-pattern layout.
RgbPicture synthetic_grey();

// Empty when the two are equal, else where and how they first differ.
std::string rgb_mismatch(const Bytes& ours, const Bytes& theirs, int width);
// Empty when the pixels fall into the same classes: equal values in ours
// exactly where the colours in theirs are equal. For layouts whose colours
// the codecs read differently (two-colour and CGA files).
std::string partition_mismatch(const std::vector<uint32_t>& values, const Bytes& theirs, int width);

// What an encoder was asked for, to hold the header against.
struct ExpectedLayout {
    int width;
    int height;
    int bits_per_pixel;
    int planes;
};

// Runs hedrix on the file and holds the values it prints against what the
// independent decoders read from the same header: the numbers against
// netpbm's pcxtoppm -verbose, the resolution against ImageMagick, the
// palette listing against netpbm's header palette or ImageMagick's colour
// map (the file's bytes where neither shows it), and the geometry against
// `asked`. Empty when all agree, else the first difference. Needs
// header_oracles_available().
bool header_oracles_available();
std::string hedrix_report_mismatch(const std::string& folder, const std::string& name, const ExpectedLayout& asked);
