// The colours each mode shows on each adapter, from what the display path
// does with a file's palette: the CGA modes hand the background and palette
// number to the BIOS (whose EGA and VGA versions turn them into palette
// registers), the planar modes send each header colour to the EGA's palette
// registers as rgbRGB codes or to the VGA's DAC as 6-bit components, and
// mode 19 sends the trailer to the DAC.
#include "pcximg/convert/mode_colours.h"

#include <cstring>

#include "pcximg/format/ega_colour.h"
#include "pcximg/format/pc_colours.h"

namespace pcximg {

namespace {

constexpr int CGA_CYAN = 3;
constexpr int CGA_BACKGROUNDS = 16;
constexpr int CGA_PALETTE_NUMBERS = 4; // bit 0 the colour set, bit 1 the intensity
constexpr int CGA_INTENSITIES = 2;

// Colours 1-3 of mode 5 on a CGA before intensity: its black-and-white bit
// picks this set whatever the colour set bit says.
constexpr int CGA_SET_CYAN_RED_WHITE[3] = {3, 4, 7};

constexpr int HEADER_BACKGROUND_BYTE = 0;
constexpr int HEADER_BACKGROUND_SHIFT = 4;
constexpr int HEADER_PALETTE_BYTE = 3;
constexpr int HEADER_PALETTE_SHIFT = 5;

constexpr int HEADER_ENTRIES = 16;
constexpr int EGA_CODES = 64;
constexpr uint8_t EGA_LEVELS[4] = {0x00, 0x55, 0xAA, 0xFF};
// The monochrome monitor by video bit (code bit 3) and intensity (bit 4).
constexpr uint8_t MONOCHROME_LEVELS[4] = {0x00, 0xAA, 0x55, 0xFF};

// The row of a BIOS mode the adapter has; the conversion knows no colours
// of the Hercules mode.
const VideoMode* converted_mode_row(AdapterKind adapter, int16_t mode) {
    const VideoMode* row = find_video_mode(mode);
    if (row == nullptr || !is_bios_mode(row) || !mode_on_adapter(row, adapter)) {
        return nullptr;
    }
    return row;
}

// One of the 16 colours of the PC (colour 6 brown).
Rgb8 pc_colour(int number) { return Rgb8{PC_COLOURS[number][0], PC_COLOURS[number][1], PC_COLOURS[number][2]}; }

uint8_t dac_to_8_bits(uint8_t six_bits) { return static_cast<uint8_t>((six_bits << 2) | (six_bits >> 4)); }

// What an EGA monitor shows for a 6-bit palette code (rgbRGB).
Rgb8 ega_shown(int16_t mode, int lines_350, uint8_t code) {
    if (mode == 15) {
        // Monochrome: bit 3 video, bit 4 intensity; intensity alone is dim.
        const uint8_t level = MONOCHROME_LEVELS[(code >> 3) & 0x03];
        return Rgb8{level, level, level};
    }
    if (!lines_350) {
        // 200 lines: RGB and intensity (bit 4), the CGA's colours.
        return pc_colour((code & 0x07) | ((code & 0x10) >> 1));
    }
    return Rgb8{EGA_LEVELS[ega_colour_level(code, EGA_RED)], EGA_LEVELS[ega_colour_level(code, EGA_GREEN)],
                EGA_LEVELS[ega_colour_level(code, EGA_BLUE)]};
}

// The 8-bit component nearest `wanted` whose top two bits are the code's
// primary (bit 7) and secondary (bit 6) bits, as the display reads them.
uint8_t component_for_code(uint8_t wanted, int primary, int secondary) {
    const int low = primary * 0x80 + secondary * 0x40;
    const int high = low + 0x3F;
    return static_cast<uint8_t>(wanted < low ? low : wanted > high ? high : wanted);
}

int distance(Rgb8 a, Rgb8 b) {
    const int r = a.red - b.red;
    const int g = a.green - b.green;
    const int bl = a.blue - b.blue;
    return r * r + g * g + bl * bl;
}

// The header triple nearest `shown` among those whose EGA palette code the
// monitor shows as `shown`.
Rgb8 ega_header_triple(const ModeColours* rules, int lines_350, Rgb8 shown) {
    Rgb8 best = shown;
    int best_distance = -1;
    for (int code = 0; code < EGA_CODES; ++code) {
        if (!same_colour(ega_shown(rules->mode, lines_350, static_cast<uint8_t>(code)), shown)) {
            continue;
        }
        const Rgb8 triple{component_for_code(shown.red, (code >> 2) & 1, (code >> 5) & 1),
                          component_for_code(shown.green, (code >> 1) & 1, (code >> 4) & 1),
                          component_for_code(shown.blue, code & 1, (code >> 3) & 1)};
        const int d = distance(triple, shown);
        if (best_distance < 0 || d < best_distance) {
            best = triple;
            best_distance = d;
        }
    }
    return best;
}

void put_triple(uint8_t* header_palette, int index, Rgb8 colour) {
    header_palette[3 * index] = colour.red;
    header_palette[3 * index + 1] = colour.green;
    header_palette[3 * index + 2] = colour.blue;
}

int lines_350(const ModeColours* rules) {
    const VideoMode* row = converted_mode_row(rules->adapter, rules->mode);
    return row != nullptr && row->six_bit_colour_codes;
}

// The CGA modes: background and palette number of set `set`, as the
// header carries them, and the colours the adapter then shows.
void cga_palette(const ModeColours* rules, int set, ShownPalette* out) {
    int background = 0;
    int number = 0;
    if (rules->mode == 6) {
        background = set;
    } else if (rules->mode == 5 && rules->adapter == AdapterKind::CGA) {
        // The CGA's mode 5 has one colour set; only the intensity is chosen.
        background = set / CGA_INTENSITIES;
        number = (set % CGA_INTENSITIES) << 1;
    } else {
        background = set / CGA_PALETTE_NUMBERS;
        number = set % CGA_PALETTE_NUMBERS;
    }
    out->header_palette[HEADER_BACKGROUND_BYTE] = static_cast<uint8_t>(background << HEADER_BACKGROUND_SHIFT);
    out->header_palette[HEADER_PALETTE_BYTE] = static_cast<uint8_t>(number << HEADER_PALETTE_SHIFT);
    if (rules->mode == 6) {
        // The PC BIOS makes the colour the foreground; the EGA and VGA BIOS
        // make it the background and leave cyan as the foreground.
        out->entries = 2;
        if (rules->adapter == AdapterKind::CGA) {
            out->colours[0] = pc_colour(0);
            out->colours[1] = pc_colour(background);
        } else {
            out->colours[0] = pc_colour(background);
            out->colours[1] = pc_colour(CGA_CYAN);
        }
        return;
    }
    const int* colours = rules->mode == 5 && rules->adapter == AdapterKind::CGA ? CGA_SET_CYAN_RED_WHITE
                         : (number & 1)                                         ? CGA_SET_CYAN_MAGENTA_WHITE
                                                                                : CGA_SET_GREEN_RED_BROWN;
    const int bright = (number & 2) ? CGA_INTENSITY : 0;
    out->entries = 4;
    out->colours[0] = pc_colour(background);
    for (int value = 1; value < 4; ++value) {
        out->colours[value] = pc_colour(colours[value - 1] + bright);
    }
}

} // namespace

int adapter_has_mode(AdapterKind adapter, int16_t mode) { return converted_mode_row(adapter, mode) != nullptr; }

int mode_colours(AdapterKind adapter, int16_t mode, ModeColours* out) {
    const VideoMode* row = converted_mode_row(adapter, mode);
    if (row == nullptr) {
        return 0;
    }
    std::memset(out, 0, sizeof *out);
    out->mode = mode;
    out->adapter = adapter;
    out->width = row->screen_width;
    out->height = row->screen_height;
    out->bits_per_pixel = 1;
    out->planes = 4;
    out->entries = HEADER_ENTRIES;
    for (int k = 0; k < MAX_MODE_ENTRIES; ++k) {
        out->pixel_values[k] = static_cast<uint8_t>(k);
    }
    out->freedom = COLOURS_LATTICE;
    const bool vga = adapter == AdapterKind::VGA;
    if (vga) {
        out->level_count = MAX_LEVELS;
        for (int v = 0; v < MAX_LEVELS; ++v) {
            out->levels[v] = dac_to_8_bits(static_cast<uint8_t>(v));
        }
    } else {
        out->level_count = 4;
        std::memcpy(out->levels, EGA_LEVELS, sizeof EGA_LEVELS);
    }
    switch (mode) {
    case 4:
    case 5:
    case 6:
        out->freedom = COLOURS_FIXED_SETS;
        out->bits_per_pixel = mode == 6 ? 1 : 2;
        out->planes = 1;
        out->entries = mode == 6 ? 2 : 4;
        out->set_count = mode == 6                                  ? CGA_BACKGROUNDS
                         : mode == 5 && adapter == AdapterKind::CGA ? CGA_BACKGROUNDS * CGA_INTENSITIES
                                                                    : CGA_BACKGROUNDS * CGA_PALETTE_NUMBERS;
        break;
    case 13:
    case 14:
        if (!vga) {
            out->freedom = COLOURS_FIXED_SETS;
            out->set_count = 1;
        }
        break;
    case 15:
        // Only planes 0 and 2 reach the palette: pixel values 0, 1, 4 and 5.
        out->entries = 4;
        out->pixel_values[2] = 4;
        out->pixel_values[3] = 5;
        out->greys_only = !vga;
        break;
    case 17:
        out->entries = 2;
        out->planes = 1;
        break;
    case 19:
        out->entries = MAX_MODE_ENTRIES;
        out->bits_per_pixel = 8;
        out->planes = 1;
        out->has_trailer = 1;
        break;
    default: break;
    }
    return 1;
}

void fixed_palette(const ModeColours* rules, int set, ShownPalette* out) {
    std::memset(out, 0, sizeof *out);
    if (rules->mode <= 6) {
        cga_palette(rules, set, out);
        return;
    }
    // The 200-line EGA: every header colour becomes one of the 16 CGA colours.
    out->entries = HEADER_ENTRIES;
    for (int k = 0; k < HEADER_ENTRIES; ++k) {
        out->colours[k] = pc_colour(k);
        put_triple(out->header_palette, k, ega_header_triple(rules, 0, out->colours[k]));
    }
}

void lattice_header(const ModeColours* rules, ShownPalette* palette) {
    std::memset(palette->header_palette, 0, sizeof palette->header_palette);
    const int ega = rules->adapter != AdapterKind::VGA;
    for (int k = 0; k < palette->entries && k < MAX_MODE_ENTRIES; ++k) {
        const int index = rules->pixel_values[k];
        if (index >= HEADER_ENTRIES) {
            continue;
        }
        // 8-bit DAC values hold their 6 bits on top; the EGA's levels hold their code bits there too.
        const Rgb8 shown = palette->colours[k];
        put_triple(palette->header_palette, index, ega ? ega_header_triple(rules, lines_350(rules), shown) : shown);
    }
}

} // namespace pcximg
