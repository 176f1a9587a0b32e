// A canvas of pixel values (one byte each) and the few shapes the sample
// pictures are drawn from: boxes, rings, grids, ramps and block letters.
#pragma once

#include <cstdint>

struct Canvas {
    int width;
    int height;
    uint8_t* pixels; // width x height values, row by row, from heap_alloc_zeroed
};

// 1 and a zeroed canvas, or 0 when the memory is not there.
int canvas_create(Canvas* canvas, int width, int height);
void canvas_release(Canvas* canvas);

void fill_box(Canvas* canvas, int left, int top, int width, int height, uint8_t value);
// Circles are measured on a 4:3 screen, so they stay round whatever the
// picture's pixel shape; radius and thickness are thousandths of the height.
void draw_ring(Canvas* canvas, int centre_x, int centre_y, int radius, int thickness, uint8_t value);
void draw_grid(Canvas* canvas, int spacing_x, int spacing_y, uint8_t value);
// A left-to-right ramp over `levels` values, ordered-dithered between them.
void dither_ramp(Canvas* canvas, int left, int top, int width, int height, const uint8_t* levels, int level_count);
// Block capitals and digits, each glyph 5 x 7 cells of `scale` pixels.
void draw_text(Canvas* canvas, int left, int top, int scale, const char* text, uint8_t value);
int text_width(const char* text, int scale);
