// Pictures for the conversion tests: a photograph-like one (smooth colour
// changes with grain) and a drawing of flat colours, made here so that each
// test knows what it starts from.
#pragma once

#include <cstdint>

#include "pcximg/picture/picture.h"

// width x height RGB pictures; null when memory runs out.
pcximg::Picture* make_photo(int width, int height);
pcximg::Picture* make_drawing(int width, int height);
