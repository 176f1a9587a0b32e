// A diffusion's result polished for the eye: each pixel in turn takes the
// entry that brings the screen, blurred as the eye blurs a dither, closest to
// the picture blurred alike, while some entry does. The difference is
// weighed as CIEDE2000 weighs a small change near the picture's colour
// (lightness, chroma and hue apart), so the polish spends the palette's mixes
// where they are seen. A diffusion decides each pixel by the error passed to
// it alone and overshoots at edges and in flat mixes; the polish mends that.
// A pixel takes only an entry already used within two pixels of it (no
// colour from far off comes in as a speckle), and a pixel whose entry shows
// its colour stays (flat colours and text stay flat).
#pragma once

#include <cstdint>

#include "pcximg/convert/dither.h"

namespace pcximg {

// Palettes of more entries are left as the diffusion made them: each pixel
// tries every entry, which stays cheap only for a few.
inline constexpr int MOST_POLISHED_ENTRIES = 16;
// Nor palettes of this many entries or fewer: their mixes lie too far from
// the picture's colours for the weighing near them to hold (measured: the
// polish made their screens further off).

// Polishes `indices` (one entry a pixel, as dither_picture writes them) of
// the linear-light picture (3 floats a pixel), and keeps the polished ones
// when the blurred screen comes out closer by CIEDE2000 (the measure of
// colour_difference.h), else the diffusion's; a palette of four entries or
// fewer also tries the polish weighed in plain linear light. 1, or 0 when
// memory runs out.
[[nodiscard]] int polish_dither(const float* linear, int width, int height, const DitherPalette* palette,
                                uint8_t* indices);

} // namespace pcximg
