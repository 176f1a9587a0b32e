// A palette the conversion takes as it is instead of choosing one: the
// user's own (a game's palette), or one chosen once for many pictures.
#pragma once

#include <cstdint>

#include "pcximg/convert/mode_colours.h"

namespace pcximg {

struct GivenPalette {
    ShownPalette shown;                         // what entry k shows, and the file's header palette
    uint8_t file_colours[MAX_MODE_ENTRIES * 3]; // entry k's triple as the file stores it
};

// 1 when the mode's palette registers or DAC take any palette of its size
// (modes 13-19), 0 for the CGA modes, whose BIOS selects whole sets.
int mode_takes_palette(const ModeColours* rules);

// The user's `entries` triples (1 to rules->entries) for the mode. On a VGA
// the file keeps them byte for byte and each shows as the DAC reads it (the
// top six bits of each component); on an EGA an entry that is none of the
// colours the mode shows is moved to the nearest one (in Oklab), and
// moved[k] (entries bytes) is set to 1 for it. 0 when the mode takes no
// palette or the count does not fit it.
int palette_for_mode(const ModeColours* rules, const uint8_t* rgb, int entries, GivenPalette* out, uint8_t* moved);

// A chosen palette as a given one: the file stores what the entries show.
void given_from_shown(const ShownPalette* shown, GivenPalette* out);

// The entry whose pixel value is `value`, or -1 when the palette has none.
int entry_of_value(const ModeColours* rules, const ShownPalette* palette, int value);

} // namespace pcximg
