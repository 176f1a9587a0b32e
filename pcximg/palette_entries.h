// Entries of a mode's palette with a part of their own: the one kept for
// see-through pixels, and the one that shows the band around a fitted picture.
#pragma once

#include <cstdint>

#include "pcximg/dither.h"
#include "pcximg/mode_colours.h"
#include "pcximg/palette_trial.h"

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
// of the picture, else dithered in `style`. 1, or 0 when memory runs out.
int dither_without(const WorkPicture* work, const ShownPalette* palette, DitherMethod method, DiffusionStyle style,
                   int excluded, uint8_t* indices);

// A chosen lattice palette with an entry to spare takes the band's colour
// (the lattice colour nearest `wanted`) unless it holds it already.
void add_band_colour(const ModeColours* rules, ShownPalette* palette, Rgb8 wanted);
