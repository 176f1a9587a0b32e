// How different a shown picture looks from the picture it stands for: both
// blurred with a Gaussian of sigma one pixel in linear light (what the eye
// averages out of a dither), then the mean CIEDE2000 difference of their
// pixels.
#pragma once

#include <cstdint>

namespace pcximg {

// The blur's taps each way: 3 sigma, the rest of the Gaussian weighs under 0.3 %.
constexpr int BLUR_REACH = 3;

struct BlurKernel {
    float weight[2 * BLUR_REACH + 1];
};

// The Gaussian of sigma 1 the blur weighs with, its weights summing to 1;
// made once.
const BlurKernel& blur_kernel();

// Blurs a linear-light RGB picture (3 floats a pixel) in place with a
// Gaussian of sigma 1; scratch holds width x height x 3 floats. Edges repeat
// the outermost pixels. Only every `row_step`-th row from the first is
// blurred down the columns too, for a caller that reads no other (the rest
// hold the pass along the rows alone); 1 blurs every row.
void blur_linear(float* picture, int width, int height, float* scratch, int row_step);

// Mean CIEDE2000 of two 8-bit sRGB pictures of one size (3 bytes a pixel),
// each blurred first. 1, or 0 when memory runs out.
int blurred_difference(const uint8_t* rgb_a, const uint8_t* rgb_b, int width, int height, double* mean);

} // namespace pcximg
