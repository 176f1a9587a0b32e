// What each video mode can show on each adapter once the display has
// programmed a file's palette: the colours a pixel value can take, and the
// file bytes that make the display choose them. Pure knowledge of the
// adapters, their BIOS and their monitors; nothing here touches the PC.
#pragma once

#include <cstdint>

#include "pcximg/screen/video_modes.h"

namespace pcximg {

// How a mode's colours are chosen.
enum ColourFreedom {
    COLOURS_FIXED_SETS, // whole palettes the display can select (CGA modes, 200-line EGA)
    COLOURS_LATTICE,    // each entry any colour whose components are among `levels`
};

inline constexpr int MAX_MODE_ENTRIES = 256;
inline constexpr int MAX_LEVELS = 64;
inline constexpr int MAX_FIXED_SETS = 64; // 16 backgrounds x 4 palette numbers

struct Rgb8 {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

inline bool same_colour(Rgb8 a, Rgb8 b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

struct ModeColours {
    int16_t mode;
    AdapterKind adapter; // VGA, EGA or CGA
    int width;           // the screen, pixels
    int height;
    int entries;                            // palette entries the picture may use
    uint8_t pixel_values[MAX_MODE_ENTRIES]; // the pixel value of entry k (mode 15: 0, 1, 4, 5)
    uint8_t bits_per_pixel;                 // the file's layout for the mode
    uint8_t planes;
    int has_trailer; // 8-bit files: the 256-colour trailer holds the palette
    ColourFreedom freedom;
    int set_count;              // COLOURS_FIXED_SETS: how many palettes the display can select
    int level_count;            // COLOURS_LATTICE: component values a colour may have
    uint8_t levels[MAX_LEVELS]; // ascending, as the monitor shows them
    int greys_only;             // COLOURS_LATTICE: only colours with equal components
};

// A palette as the file carries it and the screen shows it.
struct ShownPalette {
    int entries;
    Rgb8 colours[MAX_MODE_ENTRIES]; // what entry k shows
    uint8_t header_palette[48];     // the file's header palette
};

// 1 when `adapter` has video mode `mode` among the BIOS modes (4, 5, 6,
// 13-19), else 0.
int adapter_has_mode(AdapterKind adapter, int16_t mode);

// The colour rules of `mode` on `adapter`; 0 when the adapter lacks the mode.
int mode_colours(AdapterKind adapter, int16_t mode, ModeColours* out);

// COLOURS_FIXED_SETS: palette `set` (0 to set_count - 1) with its header bytes.
void fixed_palette(const ModeColours* rules, int set, ShownPalette* out);

// COLOURS_LATTICE: fills the header palette (entry k at pixel value k's
// place, the first 16 in mode 19) so that entry k shows colours[k], which
// must be lattice colours. A lattice colour is also the trailer triple that
// shows it: the DAC keeps a component's top six bits.
void lattice_header(const ModeColours* rules, ShownPalette* palette);

} // namespace pcximg
