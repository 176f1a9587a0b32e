/*
 * Draws boxes, rings, grids, dithered ramps and block letters into a canvas of one byte a pixel,
 * stored row by row from the top. canvas_create has to succeed before anything is drawn, and
 * canvas_release gives the pixels back. The shapes all reach the pixels through put_pixel, which
 * drops points outside the canvas, so they may overhang its edges.
 */
#include "samples/sample_drawing.h"

#include <cstring>

#include "dos/dos_heap.h"

using namespace pcximg::dos;

namespace {

constexpr int GLYPH_COLUMNS = 5;
constexpr int GLYPH_ROWS = 7;
constexpr int SCREEN_ASPECT_X = 4;
constexpr int SCREEN_ASPECT_Y = 3;

struct Glyph {
    char letter;
    uint8_t rows[GLYPH_ROWS]; // bit 4 is the leftmost cell
};

// The top row of A, 0Eh, is 01110 in five bits: the three middle cells. A character without an
// entry, small letters included, is drawn as a blank, so a label with a new letter needs one here.
const Glyph GLYPHS[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

// 4 x 4 ordered-dither thresholds, 0-15.
const uint8_t BAYER[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

const Glyph* find_glyph(char letter) {
    for (const Glyph& glyph : GLYPHS) {
        if (glyph.letter == letter) {
            return &glyph;
        }
    }
    return nullptr;
}

void put_pixel(Canvas* canvas, int x, int y, uint8_t value) {
    if (x >= 0 && y >= 0 && x < canvas->width && y < canvas->height) {
        canvas->pixels[static_cast<long>(y) * canvas->width + x] = value;
    }
}

} // namespace

// On failure it returns 0 with pixels null, though width and height are already set.
int canvas_create(Canvas* canvas, int width, int height) {
    canvas->width = width;
    canvas->height = height;
    canvas->pixels = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(width), static_cast<size_t>(height)));
    return canvas->pixels != nullptr;
}

void canvas_release(Canvas* canvas) {
    heap_free(canvas->pixels);
    canvas->pixels = nullptr;
}

void fill_box(Canvas* canvas, int left, int top, int width, int height, uint8_t value) {
    for (int y = top; y < top + height; y++) {
        for (int x = left; x < left + width; x++) {
            put_pixel(canvas, x, y, value);
        }
    }
}

void draw_ring(Canvas* canvas, int centre_x, int centre_y, int radius, int thickness, uint8_t value) {
    // Distances in thousandths of the screen height: x cells are wider or
    // narrower than y cells by the picture's shape against a 4:3 screen.
    const long long outer = radius, inner = radius - thickness;
    for (int y = 0; y < canvas->height; y++) {
        const long long dy = 1000LL * (y - centre_y) / canvas->height;
        for (int x = 0; x < canvas->width; x++) {
            // On a 320 x 200 canvas a radius of 450 reaches 90 rows up and 108 columns across,
            // which looks round at 4:3.
            const long long dx = 1000LL * SCREEN_ASPECT_X * (x - centre_x) / (SCREEN_ASPECT_Y * canvas->width);
            const long long distance = dx * dx + dy * dy;
            // Squares are compared, so no root is needed. The outer edge belongs to the ring and
            // the inner one does not.
            if (distance <= outer * outer && distance > inner * inner) {
                put_pixel(canvas, x, y, value);
            }
        }
    }
}

// Both spacings must be at least 1, as they divide. The last column and row are drawn whatever the
// spacing: at 640 wide and a spacing of 40 the last regular line is at 600, and 639 closes the
// grid.
void draw_grid(Canvas* canvas, int spacing_x, int spacing_y, uint8_t value) {
    for (int y = 0; y < canvas->height; y++) {
        for (int x = 0; x < canvas->width; x++) {
            if (x % spacing_x == 0 || y % spacing_y == 0 || x == canvas->width - 1 || y == canvas->height - 1) {
                put_pixel(canvas, x, y, value);
            }
        }
    }
}

void dither_ramp(Canvas* canvas, int left, int top, int width, int height, const uint8_t* levels, int level_count) {
    // Sixteen steps lie between neighbouring levels, one for each threshold.
    const int steps = (level_count - 1) * 16;
    for (int y = top; y < top + height; y++) {
        for (int x = left; x < left + width; x++) {
            // With four levels over 320 columns, offset 50 gives 50 * 48 / 319 = 7: level 0 with
            // remainder 7, so the 7 of 16 cells with thresholds 0 to 6 take level 1. The last
            // column gives 48, pure level 3. A width of 1 divides by 1 instead of 0.
            const int position = (x - left) * steps / (width > 1 ? width - 1 : 1);
            int level = position / 16;
            if (level < level_count - 1 && position % 16 > BAYER[y & 3][x & 3]) {
                level++;
            }
            put_pixel(canvas, x, y, levels[level]);
        }
    }
}

// Paints only the set cells, so what lies behind the letters stays unless the caller clears it
// first.
void draw_text(Canvas* canvas, int left, int top, int scale, const char* text, uint8_t value) {
    for (int index = 0; text[index] != '\0'; index++) {
        const Glyph* glyph = find_glyph(text[index]);
        if (glyph == nullptr) {
            continue; // a blank
        }
        // Counted from the index in the text, so a blank keeps its place: five cells and a gap of
        // one.
        const int glyph_left = left + index * (GLYPH_COLUMNS + 1) * scale;
        for (int row = 0; row < GLYPH_ROWS; row++) {
            for (int column = 0; column < GLYPH_COLUMNS; column++) {
                if (glyph->rows[row] & (0x10 >> column)) {
                    fill_box(canvas, glyph_left + column * scale, top + row * scale, scale, scale, value);
                }
            }
        }
    }
}

// The gap after the last letter is left out, so centred text sits evenly: 7 characters at scale 3
// take (42 - 1) * 3 = 123 pixels. Empty text is 0, where the formula would give a negative width.
int text_width(const char* text, int scale) {
    const int letters = static_cast<int>(std::strlen(text));
    return letters == 0 ? 0 : (letters * (GLYPH_COLUMNS + 1) - 1) * scale;
}
