// Judging palettes by what a dither makes of the picture with them: a trial
// picture (the picture, or a smaller copy of a large one) is dithered, both
// are blurred as the eye blurs a dither, and their difference is the cost.
// The CGA modes choose among the palettes the display can select this way;
// free palettes are refined with it.
#pragma once

#include <cstdint>

#include "pcximg/convert/dither.h"
#include "pcximg/convert/flat_colours.h"
#include "pcximg/convert/mode_colours.h"
#include "pcximg/convert/work_picture.h"

namespace pcximg {

// The style a palette diffuses in unless a trial finds a better one: the
// dense palettes (more than four entries of the DAC) by square roots with
// the error limited, the coarse ones in linear light.
DiffusionStyle usual_style(const ModeColours* rules, const ShownPalette* palette);

// The palette's colours ready to dither with.
void shown_dither_palette(const ShownPalette* palette, DiffusionStyle style, DitherPalette* out);

// The selectable palette of `rules` whose dithered trial comes out closest.
// 1, or 0 when memory runs out.
// With diffusion, the style whose trial of that palette comes out closest
// through `style`, else the usual one.
int choose_fixed_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out,
                         DiffusionStyle* style);

// Moves each entry of a lattice palette to the colours the diffusion aimed at
// with it, snapped to the lattice, as long as the trial improves; keeps the
// best palette seen and its trial cost; the colours of `held` (null for
// none) stay. 1, or 0 when memory runs out. Then the style whose trial
// comes out closest, through `style`.
// 1 with `second_closer` set when the second palette diffused in its style
// comes out closer than the first by the CIEDE2000 of a trial, or 0 when
// memory runs out.
int second_palette_closer(const WorkPicture* work, const ShownPalette* first, DiffusionStyle first_style,
                          const ShownPalette* second, DiffusionStyle second_style, bool* second_closer);

int refine_lattice_palette(const WorkPicture* work, const ModeColours* rules, const HeldColours* held,
                           ShownPalette* palette, double* cost, DiffusionStyle* style);

} // namespace pcximg
