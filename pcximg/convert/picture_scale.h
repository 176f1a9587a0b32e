// Scaling a picture to fill a mode's screen: the screen shows its pixels on
// a 4:3 monitor, so in the 320 x 200 and 640 x 200 or 350 modes a pixel is
// taller than wide, and the picture keeps the shape it has with square pixels.
#pragma once

namespace pcximg {

// The largest size, at most screen_width x screen_height, at which a picture
// of width x height keeps its shape on the 4:3 monitor.
void fitted_size(int width, int height, int screen_width, int screen_height, int* fitted_width, int* fitted_height);

// Resamples a linear-light picture (3 floats a pixel) to to_width x
// to_height with a tent filter as wide as a source step (area-like when
// shrinking, bilinear when growing). 1, or 0 when memory runs out.
int resample_linear(const float* from, int from_width, int from_height, float* to, int to_width, int to_height);

// Fills `row` (from_width x 3 floats) with source row y in linear light.
typedef void (*LinearRow)(const void* source, int y, float* row);

// Shrinks a picture by two or more each way to to_width x to_height, each
// output pixel the mean of the linear light of the area it covers: one pass
// over the source rows, read by `row_of` one at a time, so that a large
// picture is never held whole in linear light. 1, or 0 when memory runs out.
int shrink_by_area(LinearRow row_of, const void* source, int from_width, int from_height, float* to, int to_width,
                   int to_height);

} // namespace pcximg
