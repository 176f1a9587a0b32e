// Where a picture goes on a mode's screen: cut at the top-left corner,
// scaled to fit and centred on a band, or scaled to fill the screen with the
// rest cut off evenly; and which of its pixels are see-through.
#pragma once

#include <cstdint>

#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/mode_colours.h"
#include "pcximg/convert/work_picture.h"
#include "pcximg/picture/picture.h"

namespace pcximg {

enum FitRule {
    FIT_NONE,    // placed at the top-left corner and cut to the screen
    FIT_CONTAIN, // scaled to fit the screen with the monitor's shape, centred on a band
    FIT_COVER,   // scaled to fill the screen with the monitor's shape, the rest cut off evenly
};

// The part of the picture the screen shows, at the size it takes there, in
// sRGB and linear light (alpha composed over black); with `clear` (else
// null) also one byte a work pixel, 1 where the picture is at most half
// opaque there, from heap_alloc. 1, or 0 when memory runs out (nothing is
// then held).
int make_work_picture(const Picture* picture, const ModeColours* rules, int fit, const LinearTable& table,
                      WorkPicture* work, uint8_t** clear);

// Where the work picture of FIT_CONTAIN goes: the offset that centres it.
void centring_offset(const ModeColours* rules, int width, int height, int* x, int* y);

// Entry indices of the whole screen: the work picture's indices centred, the
// rest `band`. `screen` holds rules->width x rules->height bytes.
void place_centred(const uint8_t* indices, int width, int height, const ModeColours* rules, uint8_t band,
                   uint8_t* screen);

// A monochrome monitor shows light alone: the work picture becomes its luminance.
void keep_luminance(WorkPicture* work);

} // namespace pcximg
