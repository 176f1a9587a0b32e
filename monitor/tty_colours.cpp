/*
 * Chooses a colour depth for a terminal and turns RGB values into escape sequences for it.
 * tty_colours_advertised picks the depth from two strings, tty_colour_code reduces 0xRRGGBB to a
 * code at that depth, and tty_append_colour writes the code out. The last two must be given the
 * same TtyColours value, since a code such as 12 means a different colour at each depth. Nothing
 * is kept between calls.
 */
#include "monitor/tty_colours.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace pcximg::pc {

namespace {

// xterm's cube levels, and its grey ramp of 24 steps: 8, 18, ... 238.
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};
constexpr int CUBE_START = 16;
constexpr int GREY_START = 232;
constexpr int GREY_STEPS = 24;
constexpr int GREY_FIRST = 8;
constexpr int GREY_STEP = 10;

// The ANSI colours in their order (black, red, green, yellow, blue,
// magenta, cyan, white, then the bright ones) with the PC's colours, as
// the Linux console shows them: a PC picture keeps its colours there.
constexpr uint32_t ANSI_COLOURS[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

// Terminals that show 24-bit colour whatever COLORTERM says, by TERM's start.
constexpr const char* TRUE_COLOUR_TERMINALS[] = {"xterm-kitty", "alacritty",     "foot",   "wezterm",
                                                 "contour",     "xterm-ghostty", "iterm2", "mintty"};

int component(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// Squared distance in RGB: it orders colours as the root would, and its maximum, 3 * 255 * 255 =
// 195075, fits an int.
int distance(uint32_t rgb, int red, int green, int blue) {
    const int dr = component(rgb, 16) - red;
    const int dg = component(rgb, 8) - green;
    const int db = component(rgb, 0) - blue;
    return dr * dr + dg * dg + db * db;
}

// A tie keeps the lower level: 115 is 20 away from both 95 and 135 and gives 95.
int nearest_cube_level(int value) {
    int best = 0;
    for (int level = 1; level < 6; ++level) {
        const int gap = value - CUBE_LEVELS[level];
        const int best_gap = value - CUBE_LEVELS[best];
        if (gap * gap < best_gap * best_gap) {
            best = level;
        }
    }
    return best;
}

// The cube is the product of its levels, so its nearest colour is that of
// the nearest level in each component; the ramp's is found by its mean.
uint32_t palette_entry(uint32_t rgb) {
    const int red = nearest_cube_level(component(rgb, 16));
    const int green = nearest_cube_level(component(rgb, 8));
    const int blue = nearest_cube_level(component(rgb, 0));
    const int cube_distance = distance(rgb, CUBE_LEVELS[red], CUBE_LEVELS[green], CUBE_LEVELS[blue]);
    const int mean = (component(rgb, 16) + component(rgb, 8) + component(rgb, 0)) / 3;
    // Adding half a step rounds to the nearest grey: mean 100 gives 97 / 10 = 9, grey 98. Mean 255
    // gives 25, past the ramp's end, so the next line clamps it to 23.
    int step = (mean - GREY_FIRST + GREY_STEP / 2) / GREY_STEP;
    step = step < 0 ? 0 : step >= GREY_STEPS ? GREY_STEPS - 1 : step;
    const int grey = GREY_FIRST + GREY_STEP * step;
    // The cube wins a tie. 0x808080 is 7 off the cube's 135 in each component but equals grey step
    // 12, so it becomes entry 244.
    if (distance(rgb, grey, grey, grey) < cube_distance) {
        return static_cast<uint32_t>(GREY_START + step);
    }
    // Red weighs most: 0xFF8700 has levels 5, 2, 0 and gives 16 + 180 + 12 = 208.
    return static_cast<uint32_t>(CUBE_START + 36 * red + 6 * green + blue);
}

// A best_distance of -1 means nothing has been compared yet. On a tie the lower index stays.
uint32_t ansi_colour(uint32_t rgb) {
    uint32_t best = 0;
    int best_distance = -1;
    for (uint32_t index = 0; index < 16; ++index) {
        const uint32_t colour = ANSI_COLOURS[index];
        const int gap = distance(rgb, component(colour, 16), component(colour, 8), component(colour, 0));
        if (best_distance < 0 || gap < best_distance) {
            best = index;
            best_distance = gap;
        }
    }
    return best;
}

bool is_named(const char* value, const char* name) { return value != nullptr && strcasecmp(value, name) == 0; }

bool contains(const char* value, const char* part) { return value != nullptr && std::strstr(value, part) != nullptr; }

} // namespace

TtyColours tty_colours_advertised(const char* colorterm, const char* term) {
    if (is_named(colorterm, "truecolor") || is_named(colorterm, "24bit") || contains(term, "direct") ||
        contains(term, "truecolor") || contains(term, "24bit")) {
        return TTY_24_BIT;
    }
    for (const char* terminal : TRUE_COLOUR_TERMINALS) {
        // Compares only the table name's length, so a TERM with a suffix after that name matches
        // too.
        if (term != nullptr && std::strncmp(term, terminal, std::strlen(terminal)) == 0) {
            return TTY_24_BIT;
        }
    }
    return contains(term, "256color") ? TTY_256_COLOURS : TTY_16_COLOURS;
}

uint32_t tty_colour_code(uint32_t rgb, TtyColours colours) {
    switch (colours) {
    case TTY_24_BIT: return rgb & 0xFFFFFF;
    case TTY_256_COLOURS: return palette_entry(rgb);
    case TTY_16_COLOURS: return ansi_colour(rgb);
    }
    // Reached only when `colours` holds none of the three enumerators; the colour then passes as
    // 24-bit.
    return rgb & 0xFFFFFF;
}

void tty_append_colour(std::string& output, bool foreground, uint32_t code, TtyColours colours) {
    constexpr int FOREGROUND = 30;
    constexpr int BACKGROUND = 40;
    constexpr int BRIGHT = 60; // 90-97 and 100-107
    // The longest sequence, with three 3-digit components, takes 19 characters and the terminating
    // zero, so nothing is cut and `length` is what was written.
    char sequence[32];
    int length = 0;
    const int layer = foreground ? FOREGROUND : BACKGROUND;
    if (colours == TTY_24_BIT) {
        length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;2;%u;%u;%um", layer + 8, (code >> 16) & 0xFF,
                               (code >> 8) & 0xFF, code & 0xFF);
    } else if (colours == TTY_256_COLOURS) {
        length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;5;%um", layer + 8, code);
    } else {
        const int index = static_cast<int>(code);
        // Codes 8-15 move to the bright range: 12 as foreground is 30 + 60 + 4 = 94, as background
        // 104.
        length = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", layer + (index < 8 ? index : BRIGHT + index - 8));
    }
    output.append(sequence, static_cast<size_t>(length));
}

} // namespace pcximg::pc
