// Pictures whose colours a palette already shows: they are kept exactly,
// never dithered. A colour is shown by an entry when each of its components
// lies within SHOWN_TOLERANCE of the entry's, which is as near as the DAC's
// six bits of a component come to every byte value.
#pragma once

#include <cstdint>

#include "pcximg/convert/mode_colours.h"

namespace pcximg {

inline constexpr int SHOWN_TOLERANCE = 2;

// 1 when `colour` is shown by `entry`.
inline bool shows(const uint8_t* entry, const uint8_t* colour) {
    for (int c = 0; c < 3; ++c) {
        const int d = entry[c] - colour[c];
        if (d > SHOWN_TOLERANCE || d < -SHOWN_TOLERANCE) {
            return false;
        }
    }
    return true;
}

// 1 when every colour of the picture (sRGB, 3 bytes a pixel) is shown by a
// lattice colour of `rules`, each by one of its own, and at most
// rules->entries of them: those colours then fill out->colours and
// out->entries.
int lattice_colours_showing(const uint8_t* srgb, long pixels, const ModeColours* rules, ShownPalette* out);

// 1 when every colour of the picture is shown by an entry of `palette`, each
// by one of its own; then, unless `indices` is null, also the entry of each
// pixel.
int palette_shows_picture(const uint8_t* srgb, long pixels, const ShownPalette* palette, uint8_t* indices);

} // namespace pcximg
