// The pictures of the quality set that the bench makes itself: ramps and
// gradients with their dark ends, a sky, a drawing of flat colours and two
// pieces of line art, each 640 x 480.
#pragma once

#include <string>

#include "mode_quality/bench_image.h"

// The names it makes, null-terminated.
extern const char* const MADE_PICTURES[];

// Makes the picture of that name. 1, or 0 for an unknown name.
bool make_picture(const std::string& name, Image* image);
