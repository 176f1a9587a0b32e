// Entries of a mode's palette with a part of their own: the one kept for
// see-through pixels, and the one that shows the band around a fitted picture.
#pragma once

#include <cstdint>

#include "pcximg/convert/dither.h"
#include "pcximg/convert/mode_colours.h"
#include "pcximg/convert/palette_trial.h"

namespace pcximg {

// Makes room in a palette chosen with one entry fewer than rules->entries:
// the entries from `entry` on move up one, and `entry` becomes black. The
// header palette is made again.
void reserve_entry(const ModeColours* rules, ShownPalette* palette, int entry);

// The entry nearest `colour` (in Oklab) other than `excluded` (-1: none).
int nearest_entry(const ShownPalette* palette, Rgb8 colour, int excluded);
// A black entry other than `excluded`, else the darkest one.
int black_or_darkest_entry(const ShownPalette* palette, int excluded);

// The work picture on every entry but `excluded` (-1: none), one entry index
// a pixel: each pixel on its own colour when those entries show every colour
// of the picture, else dithered in `style` (a diffusion then polished,
// dither_polish.h). 1, or 0 when memory runs out.
int dither_without(const WorkPicture* work, const ModeColours* rules, const ShownPalette* palette, DitherMethod method,
                   DiffusionStyle style, int excluded, uint8_t* indices);

// The colour a lattice mode shows for a band of `wanted`: its nearest lattice colour.
Rgb8 band_colour(const ModeColours* rules, Rgb8 wanted);
// 1 when an entry other than `excluded` (-1: none) shows the band's colour.
int holds_band_colour(const ModeColours* rules, const ShownPalette* palette, Rgb8 wanted, int excluded);
// A chosen lattice palette with an entry to spare takes the band's colour
// unless an entry other than `excluded` holds it already.
void add_band_colour(const ModeColours* rules, ShownPalette* palette, Rgb8 wanted, int excluded);

} // namespace pcximg
