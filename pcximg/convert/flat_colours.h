// The colours a flat picture (line art, text, logos, cartoons) is drawn
// in: lattice colours that fill many pixels exactly. The palette choice
// takes them as they are and the refining leaves them there, so that the
// picture's black stays black and its flat areas keep their colour.
#pragma once

#include <cstdint>

#include "pcximg/convert/mode_colours.h"

namespace pcximg {

// Lattice colours a palette keeps as they are.
struct HeldColours {
    int count;
    Rgb8 colours[MAX_MODE_ENTRIES];
};

// The lattice colours of `rules` that show (shows()) a colour filling a
// quarter of an entry's even share of the picture's pixels (sRGB, 3 bytes a
// pixel) or more, the heaviest first, into `out`: at most a quarter of the
// entries, leaving the others to the picture's blends; none for palettes of
// a few entries or more than 16, and none on a lattice of a few levels.
// 1, or 0 when memory runs out.
int flat_colours(const uint8_t* srgb, long pixels, const ModeColours* rules, HeldColours* out);

// 1 when `colour` is one of `held` (which may be null).
bool is_held(const HeldColours* held, Rgb8 colour);

} // namespace pcximg
