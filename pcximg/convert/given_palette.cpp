/*
 * Fits a list of RGB colours to a screen mode, giving both the colours the mode shows and the
 * bytes to store. VGA components are cut to six bits; otherwise each colour moves to one the mode
 * has, from its fixed set or its lattice. The header palette is filled last, as it is built from
 * the finished colours. A palette that is already shown is wrapped without any fitting, and pixel
 * values can be traced back to its entries.
 */
#include "pcximg/convert/given_palette.h"

#include <cstring>

#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/palette_choice.h"

namespace pcximg {

namespace {

constexpr int HEADER_ENTRIES = 16;
// Gives an index from 0 to 63 into the mode's levels: 128 to 131 all land on 32.
constexpr int DAC_SHIFT = 2; // 8-bit components to the DAC's six bits

void to_oklab(const LinearTable& table, Rgb8 colour, float* lab) {
    const float linear[3] = {table.of[colour.red], table.of[colour.green], table.of[colour.blue]};
    linear_to_oklab(linear, lab);
}

// The root is left out, as only the order of distances matters.
float squared_distance(const float* a, const float* b) {
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) {
        sum += (a[c] - b[c]) * (a[c] - b[c]);
    }
    return sum;
}

// The colour of `set` nearest `wanted` in Oklab.
Rgb8 nearest_in_set(const LinearTable& table, const ShownPalette* set, Rgb8 wanted) {
    float target[3];
    to_oklab(table, wanted, target);
    Rgb8 best = set->colours[0];
    float best_distance = 1e30f;
    for (int k = 0; k < set->entries; ++k) {
        float lab[3];
        to_oklab(table, set->colours[k], lab);
        const float d = squared_distance(lab, target);
        // Strictly less, so a tie keeps the earlier entry of the set.
        if (d < best_distance) {
            best_distance = d;
            best = set->colours[k];
        }
    }
    return best;
}

Rgb8 shown_on_ega(const ModeColours* rules, const LinearTable& table, const ShownPalette* sixteen, Rgb8 wanted) {
    if (rules->freedom == COLOURS_FIXED_SETS) {
        return nearest_in_set(table, sixteen, wanted);
    }
    const float linear[3] = {table.of[wanted.red], table.of[wanted.green], table.of[wanted.blue]};
    return nearest_lattice_colour(rules, linear);
}

} // namespace

int mode_takes_palette(const ModeColours* rules) { return rules->mode >= 13; }

int palette_for_mode(const ModeColours* rules, const uint8_t* rgb, int entries, GivenPalette* out, uint8_t* moved) {
    // A refusal comes before anything is written, so `out` and `moved` hold no result after a 0.
    if (!mode_takes_palette(rules) || entries < 1 || entries > rules->entries) {
        return 0;
    }
    std::memset(out, 0, sizeof *out);
    LinearTable table;
    make_linear_table(&table);
    ShownPalette sixteen;
    fixed_palette(rules, 0, &sixteen);
    const bool vga = rules->adapter == AdapterKind::VGA;
    out->shown.entries = entries;
    for (int k = 0; k < entries; ++k) {
        const Rgb8 wanted{rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]};
        const Rgb8 shown = vga ? Rgb8{rules->levels[wanted.red >> DAC_SHIFT], rules->levels[wanted.green >> DAC_SHIFT],
                                      rules->levels[wanted.blue >> DAC_SHIFT]}
                               : shown_on_ega(rules, table, &sixteen, wanted);
        out->shown.colours[k] = shown;
        // On VGA the loss of the low two bits doesn't count as a move.
        moved[k] = vga || same_colour(shown, wanted) ? 0 : 1;
        // VGA keeps all eight bits of the wanted colour; otherwise the file holds the colour
        // shown.
        const Rgb8 stored = vga ? wanted : shown;
        uint8_t* file = out->file_colours + 3 * k;
        file[0] = stored.red;
        file[1] = stored.green;
        file[2] = stored.blue;
    }
    if (!vga) {
        lattice_header(rules, &out->shown);
        return 1;
    }
    // The DAC reads the header as it reads the trailer: the user's bytes serve.
    for (int k = 0; k < entries; ++k) {
        // The pixel value, not the entry's index, picks the header slot: value 3 fills bytes 9 to
        // 11. Values from 16 up have no slot there.
        const int value = rules->pixel_values[k];
        if (value < HEADER_ENTRIES) {
            std::memcpy(out->shown.header_palette + 3 * value, out->file_colours + 3 * k, 3);
        }
    }
    return 1;
}

void given_from_shown(const ShownPalette* shown, GivenPalette* out) {
    std::memset(out, 0, sizeof *out);
    out->shown = *shown;
    for (int k = 0; k < shown->entries; ++k) {
        out->file_colours[3 * k] = shown->colours[k].red;
        out->file_colours[3 * k + 1] = shown->colours[k].green;
        out->file_colours[3 * k + 2] = shown->colours[k].blue;
    }
}

// Undoes `pixel_values` for the entries in use; -1 when none of them has this value.
int entry_of_value(const ModeColours* rules, const ShownPalette* palette, int value) {
    for (int k = 0; k < palette->entries; ++k) {
        if (rules->pixel_values[k] == value) {
            return k;
        }
    }
    return -1;
}

} // namespace pcximg
