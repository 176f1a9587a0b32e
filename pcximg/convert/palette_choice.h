// Choosing the colours of a free palette for a picture, inside the colours
// the mode can show (the DAC's 6-bit components, the EGA's four levels).
#pragma once

#include <cstdint>

#include "pcximg/convert/flat_colours.h"
#include "pcximg/convert/mode_colours.h"

namespace pcximg {

// The colours of a picture (sRGB bytes and their linear-light values, 3 a
// pixel) reduced to at most rules->entries lattice colours of `rules`, into
// out->colours and out->entries. A picture of fewer colours than entries
// gets, `with_partners`, for its colours that the lattice misses most a
// second lattice colour beyond them to dither with. 1, or 0 when memory
// runs out. The colours of `held` (null for none) are entries as they are.
int choose_lattice_palette(const uint8_t* srgb, const float* linear, long pixels, const ModeColours* rules,
                           const HeldColours* held, int with_partners, ShownPalette* out);

// For palettes of a few entries, whose dither mixes everything from them:
// the picture's darkest colour, then each time the colour farthest from
// those chosen (colours of at least a thousandth of the pixels), snapped
// to the lattice. 1, or 0 when memory runs out.
int choose_extreme_palette(const uint8_t* srgb, const float* linear, long pixels, const ModeColours* rules,
                           ShownPalette* out);

// The lattice colour of `rules` nearest to a linear-light colour.
Rgb8 nearest_lattice_colour(const ModeColours* rules, const float* linear);
// The level of the mode's lattice nearest a component (sRGB).
uint8_t nearest_level(const ModeColours* rules, uint8_t component);

} // namespace pcximg
