// Choosing the colours of a free palette for a picture, inside the colours
// the mode can show (the DAC's 6-bit components, the EGA's four levels).
#pragma once

#include <cstdint>

#include "pcximg/mode_colours.h"

// The colours of a picture (sRGB bytes and their linear-light values, 3 a
// pixel) reduced to rules->entries lattice colours of `rules`, darkest
// first, into out->colours and out->entries. 1, or 0 when memory runs out.
int choose_lattice_palette(const uint8_t* srgb, const float* linear, long pixels, const ModeColours* rules,
                           ShownPalette* out);
