#include "pcximg/convert/palette_entries.h"

#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/dither_polish.h"
#include "pcximg/convert/palette_choice.h"
#include "pcximg/convert/shown_colours.h"

namespace pcximg {

namespace {

// Free palettes of more entries than CELL_ENTRIES, and grey ones of more
// than GREY_CELL_ENTRIES, are dithered with every target's nearest entry
// searched for: the cells of colours a dither otherwise caches it in are
// nearly as wide as the steps between such entries, and the entry a cell
// keeps is wrong for part of it: noise the eye sees (measured: grey
// photographs in mode 19 a third further from the picture, in mode 18 an
// eighth). A palette of 16 colours keeps the cells: there the search made
// a 640 x 480 photograph's conversion a quarter slower for a few per cent
// of difference. The trials keep the cells too: their ranking holds.
constexpr int CELL_ENTRIES = 16;
constexpr int GREY_CELL_ENTRIES = 4;

bool all_grey(const ShownPalette* palette) {
    for (int k = 0; k < palette->entries; ++k) {
        const Rgb8 c = palette->colours[k];
        if (c.red != c.green || c.green != c.blue) {
            return false;
        }
    }
    return true;
}

float luminance(const LinearTable& table, Rgb8 c) {
    return 0.2126f * table.of[c.red] + 0.7152f * table.of[c.green] + 0.0722f * table.of[c.blue];
}

void to_oklab(const LinearTable& table, Rgb8 colour, float* lab) {
    const float linear[3] = {table.of[colour.red], table.of[colour.green], table.of[colour.blue]};
    linear_to_oklab(linear, lab);
}

} // namespace

void reserve_entry(const ModeColours* rules, ShownPalette* palette, int entry) {
    const int entries = palette->entries > entry ? palette->entries + 1 : entry + 1;
    for (int k = entries - 1; k > entry; --k) {
        palette->colours[k] = k - 1 < palette->entries ? palette->colours[k - 1] : Rgb8{0, 0, 0};
    }
    for (int k = palette->entries; k < entry; ++k) {
        palette->colours[k] = Rgb8{0, 0, 0};
    }
    palette->colours[entry] = Rgb8{0, 0, 0};
    palette->entries = entries;
    if (rules->freedom == COLOURS_LATTICE) {
        lattice_header(rules, palette);
    }
}

int nearest_entry(const ShownPalette* palette, Rgb8 colour, int excluded) {
    LinearTable table;
    make_linear_table(&table);
    float target[3];
    to_oklab(table, colour, target);
    int best = excluded == 0 && palette->entries > 1 ? 1 : 0;
    float best_distance = 1e30f;
    for (int k = 0; k < palette->entries; ++k) {
        if (k == excluded) {
            continue;
        }
        float lab[3];
        to_oklab(table, palette->colours[k], lab);
        const float d = (lab[0] - target[0]) * (lab[0] - target[0]) + (lab[1] - target[1]) * (lab[1] - target[1]) +
                        (lab[2] - target[2]) * (lab[2] - target[2]);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

int black_or_darkest_entry(const ShownPalette* palette, int excluded) {
    LinearTable table;
    make_linear_table(&table);
    int darkest = -1;
    for (int k = 0; k < palette->entries; ++k) {
        if (k == excluded) {
            continue;
        }
        if (same_colour(palette->colours[k], Rgb8{0, 0, 0})) {
            return k;
        }
        if (darkest < 0 || luminance(table, palette->colours[k]) < luminance(table, palette->colours[darkest])) {
            darkest = k;
        }
    }
    return darkest < 0 ? 0 : darkest;
}

int dither_without(const WorkPicture* work, const ModeColours* rules, const ShownPalette* palette, DitherMethod method,
                   DiffusionStyle style, int excluded, uint8_t* indices) {
    ShownPalette usable = *palette;
    if (excluded >= 0) {
        for (int k = excluded; k + 1 < palette->entries; ++k) {
            usable.colours[k] = palette->colours[k + 1];
        }
        --usable.entries;
    }
    const long pixels = static_cast<long>(work->width) * work->height;
    if (!palette_shows_picture(work->srgb, pixels, &usable, indices)) {
        DitherPalette dither_palette;
        shown_dither_palette(&usable, style, &dither_palette);
        dither_palette.exact =
            rules->freedom == COLOURS_LATTICE &&
            (usable.entries > CELL_ENTRIES || (usable.entries > GREY_CELL_ENTRIES && all_grey(&usable)));
        if (!dither_picture(work->linear, work->width, work->height, &dither_palette, method, indices, nullptr) ||
            (method == DitherMethod::DIFFUSION &&
             !polish_dither(work->linear, work->width, work->height, &dither_palette, indices))) {
            return 0;
        }
    }
    if (excluded >= 0) {
        for (long i = 0; i < pixels; ++i) {
            indices[i] = static_cast<uint8_t>(indices[i] >= excluded ? indices[i] + 1 : indices[i]);
        }
    }
    return 1;
}

Rgb8 band_colour(const ModeColours* rules, Rgb8 wanted) {
    LinearTable table;
    make_linear_table(&table);
    const float linear[3] = {table.of[wanted.red], table.of[wanted.green], table.of[wanted.blue]};
    return nearest_lattice_colour(rules, linear);
}

int holds_band_colour(const ModeColours* rules, const ShownPalette* palette, Rgb8 wanted, int excluded) {
    const Rgb8 colour = band_colour(rules, wanted);
    for (int k = 0; k < palette->entries; ++k) {
        if (k != excluded && same_colour(palette->colours[k], colour)) {
            return 1;
        }
    }
    return 0;
}

void add_band_colour(const ModeColours* rules, ShownPalette* palette, Rgb8 wanted, int excluded) {
    if (rules->freedom != COLOURS_LATTICE || palette->entries >= rules->entries ||
        holds_band_colour(rules, palette, wanted, excluded)) {
        return;
    }
    palette->colours[palette->entries++] = band_colour(rules, wanted);
    lattice_header(rules, palette);
}

} // namespace pcximg
