// The picture as the conversion works on it, made by the placement and read
// by the palette choice, the trials and the dithers.
#pragma once

#include <cstdint>

namespace pcximg {

// sRGB bytes and linear light, 3 values a pixel each, rows top first.
struct WorkPicture {
    int width;
    int height;
    uint8_t* srgb;
    float* linear;
};

// Allocates both planes (1/0); free_work releases them, also half-made ones.
int allocate_work(WorkPicture* work, int width, int height);
void free_work(WorkPicture* work);

} // namespace pcximg
