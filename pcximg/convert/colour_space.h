// Colour spaces for choosing and judging colours: sRGB bytes, linear light
// (where light adds up, as the eye averages a dither), Oklab (a perceptual
// space cheap enough for every pixel) and CIELAB with the CIEDE2000
// difference (the standard measure of how different two colours look).
#pragma once

#include <cstdint>

namespace pcximg {

// Linear-light value of each sRGB byte.
struct LinearTable {
    float of[256];
};
void make_linear_table(LinearTable* table);

// The sRGB byte nearest to a linear-light value (clamped to 0..1).
uint8_t linear_to_srgb(float linear);

// The cube root of a non-negative float (0 for any other), to a relative
// error below 1e-7, several times cheaper than the library's.
float cube_root(float x);

// Linear-light red, green, blue to Oklab L, a, b.
void linear_to_oklab(const float* rgb, float* lab);
// Linear-light red, green, blue (D65) to CIELAB L*, a*, b*.
void linear_to_cielab(const float* rgb, float* lab);
// The CIEDE2000 difference of two CIELAB colours.
float ciede2000(const float* lab1, const float* lab2);

} // namespace pcximg
