// Turning a linear-light picture into palette entries: error diffusion,
// an ordered pattern dither, or the nearest colour alone.
#pragma once

#include <cstdint>

namespace pcximg {

enum class DitherMethod { DIFFUSION, ORDERED, NONE };

inline constexpr int MAX_DITHER_COLOURS = 256;

// How the diffusion finds the nearest entry and what error a pixel takes
// on: in linear light with all of it; by square roots with at most three
// times the colour's distance from its nearest entry; by square roots with
// all of it. Two more stand in for it where a trial finds them closer: the
// nearest entry by square roots with no error passed on (flat colours and
// text stay flat), and Knoll's pattern in linear light (two colours mix
// into an even texture where a diffusion leaves worms).
enum DiffusionStyle { DIFFUSE_LINEAR, DIFFUSE_ROOTS_LIMITED, DIFFUSE_ROOTS, DIFFUSE_NEAREST, DIFFUSE_PATTERN };
inline constexpr int DIFFUSION_STYLES = 5;

// The colours to dither with: linear light, the components in which the
// nearest entry is found (red, green, blue apart for the vector unit) and
// luminance. The nearest entry is found in linear light, which
// leaves the least light to pass on and so mixes a colour from far entries
// truly; or, for a palette dense enough that mixes stay among close colours,
// by the square roots of the components, closer to how different colours
// look.
struct DitherPalette {
    int count; // 1 to MAX_DITHER_COLOURS
    DiffusionStyle style;
    int by_roots;
    int limited;
    // Every nearest entry searched for, not taken from the cells of colours
    // (a palette of many close entries, where a cell holds several).
    int exact;
    float linear[MAX_DITHER_COLOURS][3];
    // The components in the order of the entries' places along the line of
    // greys (a large palette is searched outward from a colour's place,
    // four entries at a time, and no further than its nearest so far), and
    // the entry at each place.
    float component[3][MAX_DITHER_COLOURS];
    uint8_t entry_at[MAX_DITHER_COLOURS];
    float least_along[MAX_DITHER_COLOURS / 4]; // the places of each four, sorted
    float most_along[MAX_DITHER_COLOURS / 4];
    float luminance[MAX_DITHER_COLOURS];
};

// Per entry, the sum and number of the colours a diffusion aimed at where
// it chose that entry: where the palette falls short of the picture's
// colours, the aims lie beyond the entries.
struct DitherAims {
    double sum[MAX_DITHER_COLOURS][3];
    double count[MAX_DITHER_COLOURS];
};

// Fills the palette from 8-bit sRGB triples.
void make_dither_palette(const uint8_t* rgb, int count, DiffusionStyle style, DitherPalette* out);

// Writes one entry index a pixel for a linear-light picture (3 floats a
// pixel); with `aims` (diffusion only, else null) also fills it. A diffusion
// in the style DIFFUSE_NEAREST or DIFFUSE_PATTERN is the nearest colour or
// the ordered dither. 1, or 0 when memory runs out.
[[nodiscard]] int dither_picture(const float* linear, int width, int height, const DitherPalette* palette,
                                 DitherMethod method, uint8_t* indices, DitherAims* aims);

} // namespace pcximg
