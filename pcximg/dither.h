// Turning a linear-light picture into palette entries: error diffusion,
// an ordered pattern dither, or the nearest colour alone.
#pragma once

#include <cstdint>

enum DitherMethod { DITHER_DIFFUSION, DITHER_ORDERED, DITHER_NONE };

inline constexpr int MAX_DITHER_COLOURS = 256;

// The colours to dither with, in linear light and in Oklab.
struct DitherPalette {
    int count; // 1 to MAX_DITHER_COLOURS
    float linear[MAX_DITHER_COLOURS][3];
    float oklab[MAX_DITHER_COLOURS][3];
};

// Fills linear and oklab from 8-bit sRGB triples.
void make_dither_palette(const uint8_t* rgb, int count, DitherPalette* out);

// Entry of `palette` nearest to an Oklab colour.
int nearest_entry(const DitherPalette* palette, const float* oklab);

// Writes one entry index a pixel for a linear-light picture (3 floats a
// pixel). 1, or 0 when memory runs out.
int dither_picture(const float* linear, int width, int height, const DitherPalette* palette, DitherMethod method,
                   uint8_t* indices);
