// The picture's distinct colours are gathered in a small open-addressed set;
// a picture of more colours than the set holds is not one of few colours,
// and the search gives up as soon as a colour fails.
#include "pcximg/convert/shown_colours.h"

#include "pcximg/convert/palette_choice.h"

namespace pcximg {

namespace {

constexpr int SET_BITS = 12;
constexpr int SET_SIZE = 1 << SET_BITS;

struct ColourSet {
    uint32_t slot[SET_SIZE]; // colour + 1; 0 is empty
    uint8_t entry[SET_SIZE]; // palette_shows_picture: the entry that shows it
    int count;
};

uint32_t key_of(const uint8_t* rgb) {
    return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
}

// Finds or adds a colour: its slot, through `at`; 1 when it was new, 0
// when present, -1 when the set is full.
int add_colour(ColourSet* set, uint32_t key, uint32_t* at) {
    *at = (key * 2654435761u) >> (32 - SET_BITS);
    while (set->slot[*at] != 0) {
        if (set->slot[*at] == key + 1) {
            return 0;
        }
        *at = (*at + 1) & (SET_SIZE - 1);
    }
    if (set->count >= SET_SIZE / 2) {
        return -1;
    }
    set->slot[*at] = key + 1;
    ++set->count;
    return 1;
}

// The lattice level nearest to a component, or -1 when none shows it.
int shown_level(const ModeColours* rules, uint8_t component) {
    const int level = nearest_level(rules, component);
    const int d = level - component;
    return d <= SHOWN_TOLERANCE && d >= -SHOWN_TOLERANCE ? level : -1;
}

} // namespace

int lattice_colours_showing(const uint8_t* srgb, long pixels, const ModeColours* rules, ShownPalette* out) {
    ColourSet seen{};
    ColourSet snapped{};
    int entries = 0;
    Rgb8 colours[MAX_MODE_ENTRIES];
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = srgb + 3 * i;
        uint32_t at = 0;
        const int added = add_colour(&seen, key_of(p), &at);
        if (added < 0) {
            return 0;
        }
        if (added == 0) {
            continue;
        }
        uint8_t lattice[3];
        for (int c = 0; c < 3; ++c) {
            const int level = shown_level(rules, p[c]);
            if (level < 0) {
                return 0;
            }
            lattice[c] = static_cast<uint8_t>(level);
        }
        if (rules->greys_only && (lattice[0] != lattice[1] || lattice[1] != lattice[2])) {
            return 0;
        }
        // Two colours of the picture that would show as one are a smooth
        // picture's shades, which a dither shows better.
        if (add_colour(&snapped, key_of(lattice), &at) != 1 || entries == rules->entries) {
            return 0;
        }
        colours[entries++] = Rgb8{lattice[0], lattice[1], lattice[2]};
    }
    out->entries = entries;
    for (int k = 0; k < entries; ++k) {
        out->colours[k] = colours[k];
    }
    return entries > 0;
}

int palette_shows_picture(const uint8_t* srgb, long pixels, const ShownPalette* palette, uint8_t* indices) {
    ColourSet seen{};
    bool taken[MAX_MODE_ENTRIES] = {};
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = srgb + 3 * i;
        uint32_t at = 0;
        const int added = add_colour(&seen, key_of(p), &at);
        if (added < 0) {
            return 0;
        }
        if (indices != nullptr) {
            indices[i] = seen.entry[at];
        }
        if (added == 0) {
            continue;
        }
        int shown_by = -1;
        for (int k = 0; k < palette->entries && shown_by < 0; ++k) {
            shown_by = shows(&palette->colours[k].red, p) ? k : -1;
        }
        if (shown_by < 0 || taken[shown_by]) {
            return 0;
        }
        taken[shown_by] = true;
        seen.entry[at] = static_cast<uint8_t>(shown_by);
        if (indices != nullptr) {
            indices[i] = seen.entry[at];
        }
    }
    return 1;
}

} // namespace pcximg
