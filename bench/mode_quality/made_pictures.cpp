#include "mode_quality/made_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/mode_colours.h"

using namespace pcximg;

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;

Image blank() { return Image{WIDTH, HEIGHT, std::vector<uint8_t>(static_cast<size_t>(WIDTH) * HEIGHT * 3)}; }

void put(Image* image, int x, int y, Rgb8 c) {
    uint8_t* p = &image->rgb[(static_cast<size_t>(y) * image->width + x) * 3];
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
}

uint8_t byte_of(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

// a to b at t, in sRGB numbers (as a drawing program's gradient tool mixes).
Rgb8 mix(Rgb8 a, Rgb8 b, double t) {
    return {byte_of(a.red + (b.red - a.red) * t), byte_of(a.green + (b.green - a.green) * t),
            byte_of(a.blue + (b.blue - a.blue) * t)};
}

// Grey from black to white across the top two thirds; below, the darkest
// quarter spread over the whole width, where plateaus and crushed blacks show.
Image grey_ramp() {
    Image image = blank();
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const double t = static_cast<double>(x) / (WIDTH - 1);
            const uint8_t v = byte_of(y < HEIGHT * 2 / 3 ? 255.0 * t : 64.0 * t);
            put(&image, x, y, {v, v, v});
        }
    }
    return image;
}

// Bands from black to a colour and from a colour to white: the ramps of
// shading, with the navy and pink ends the small palettes lose.
Image colour_ramps() {
    const Rgb8 black{0, 0, 0};
    const Rgb8 white{255, 255, 255};
    const Rgb8 ends[][2] = {{black, {255, 0, 0}},
                            {black, {0, 255, 0}},
                            {black, {0, 0, 255}},
                            {black, {255, 200, 40}},
                            {{16, 24, 96}, {90, 200, 255}},
                            {{255, 150, 190}, white},
                            {{20, 30, 90}, {250, 170, 200}},
                            {{60, 20, 0}, {255, 230, 200}}};
    Image image = blank();
    const int bands = static_cast<int>(sizeof ends / sizeof ends[0]);
    for (int y = 0; y < HEIGHT; ++y) {
        const int band = y * bands / HEIGHT;
        for (int x = 0; x < WIDTH; ++x) {
            put(&image, x, y, mix(ends[band][0], ends[band][1], static_cast<double>(x) / (WIDTH - 1)));
        }
    }
    return image;
}

// Every hue across, full saturation at the top fading to mid grey below.
Image hue_field() {
    Image image = blank();
    for (int y = 0; y < HEIGHT; ++y) {
        const double saturation = 1.0 - static_cast<double>(y) / (HEIGHT - 1);
        for (int x = 0; x < WIDTH; ++x) {
            const double h = 6.0 * x / WIDTH;
            const int sector = static_cast<int>(h);
            const double f = h - sector;
            const double rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
            const double* c = rgb[sector % 6];
            put(&image, x, y,
                {byte_of(255.0 * (0.5 + (c[0] - 0.5) * saturation)), byte_of(255.0 * (0.5 + (c[1] - 0.5) * saturation)),
                 byte_of(255.0 * (0.5 + (c[2] - 0.5) * saturation))});
        }
    }
    return image;
}

// A sky: deep blue at the top to a pale horizon, a soft glow round a sun,
// and dark hills at the bottom.
Image sky() {
    Image image = blank();
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const double t = static_cast<double>(y) / (HEIGHT - 1);
            Rgb8 c = mix({28, 70, 160}, {200, 220, 240}, std::pow(t, 1.5));
            const double dx = x - 450.0;
            const double dy = y - 300.0;
            const double glow = std::exp(-(dx * dx + dy * dy) / (2.0 * 70.0 * 70.0));
            c = mix(c, {255, 236, 190}, glow);
            const double hill = 400.0 + 30.0 * std::sin(x / 90.0) + 15.0 * std::sin(x / 23.0);
            if (y > hill) {
                c = mix({40, 60, 30}, {12, 18, 10}, (y - hill) / (HEIGHT - hill + 1.0));
            }
            put(&image, x, y, c);
        }
    }
    return image;
}

// Flat colours: overlapping shapes, bands and a few thin lines.
Image drawing() {
    const Rgb8 colours[] = {{30, 60, 150}, {250, 250, 240}, {200, 40, 40},  {250, 200, 0},
                            {40, 160, 70}, {120, 70, 30},   {90, 200, 230}, {230, 120, 180},
                            {20, 20, 20},  {150, 150, 150}, {255, 140, 30}, {100, 40, 140}};
    Image image = blank();
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            int c = y < HEIGHT * 2 / 3 ? 6 : 4; // sky and grass
            const int dx1 = x - 470, dy1 = y - 110;
            if (dx1 * dx1 + dy1 * dy1 < 60 * 60) {
                c = 3; // sun
            }
            if (x > 90 && x < 330 && y > 170 && y < 330) {
                c = 1; // house
            }
            if (y <= 170 && y > 60 && std::abs(x - 210) < (y - 60) * 13 / 10) {
                c = 2; // roof
            }
            if (x > 180 && x < 240 && y > 240 && y < 330) {
                c = 5; // door
            }
            if (((x > 110 && x < 160) || (x > 260 && x < 310)) && y > 200 && y < 240) {
                c = (x / 8 + y / 8) % 2 ? 0 : 9; // windows
            }
            const int dx2 = x - 500, dy2 = y - 330;
            if (dx2 * dx2 + 2 * dy2 * dy2 < 70 * 70) {
                c = 7; // bush
            }
            if (y > 400 && (x / 40) % 2 == 0 && y < 420) {
                c = 10; // fence
            }
            if (std::abs(x - y - 100) < 2 && y > 350) {
                c = 8; // path line
            }
            if (y > 440 && x > 560) {
                c = 11;
            }
            put(&image, x, y, colours[c]);
        }
    }
    return image;
}

// How much of pixel (x, y) lies within `width` / 2 of the line art's
// strokes, from 4 x 4 samples: circles, spokes and a hatched square.
double ink(int x, int y) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4.0;
            const double py = y + (sy + 0.5) / 4.0;
            bool on = false;
            const double r = std::hypot(px - 200.0, py - 240.0);
            for (double radius = 30.0; radius < 190.0; radius += 30.0) {
                on = on || std::abs(r - radius) < 0.5 + radius / 120.0;
            }
            const double angle = std::atan2(py - 240.0, px - 200.0);
            const double spoke = std::remainder(angle, M_PI / 12.0) * r;
            on = on || (r < 180.0 && std::abs(spoke) < 0.6);
            if (px > 420.0 && px < 600.0 && py > 60.0 && py < 240.0) {
                const bool edge = px < 422.0 || px > 598.0 || py < 62.0 || py > 238.0;
                on = on || edge || std::abs(std::remainder(px + py, 12.0)) < 0.5;
            }
            if (px > 420.0 && px < 600.0 && py > 280.0 && py < 420.0) {
                on = on || std::abs(std::remainder(px - 2.0 * py, 9.0)) < 0.4 ||
                     std::abs(py - 280.0 - 140.0 * std::pow((px - 420.0) / 180.0, 2.0)) < 1.0;
            }
            inside += on;
        }
    }
    return inside / 16.0;
}

// Black strokes on white, smoothed edges.
Image line_art() {
    Image image = blank();
    LinearTable table;
    make_linear_table(&table);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint8_t v = linear_to_srgb(static_cast<float>(1.0 - ink(x, y)));
            put(&image, x, y, {v, v, v});
        }
    }
    return image;
}

// The height of the map's land at (x, y): a few hills.
double height_at(double x, double y) {
    const double hills[][3] = {{180, 160, 90}, {420, 300, 120}, {300, 80, 60}, {560, 120, 70}, {120, 380, 80}};
    double h = 0.0;
    for (const auto& hill : hills) {
        const double dx = x - hill[0];
        const double dy = y - hill[1];
        h += std::exp(-(dx * dx + dy * dy) / (2.0 * hill[2] * hill[2]));
    }
    return h;
}

// A map in thin coloured lines: brown contours every tenth of a hill's
// height on pale paper, a blue river and a red road, smoothed edges.
Image line_map() {
    Image image = blank();
    const Rgb8 paper{250, 246, 230};
    const Rgb8 contour{150, 90, 40};
    const Rgb8 river{40, 100, 220};
    const Rgb8 road{210, 30, 30};
    LinearTable table;
    make_linear_table(&table);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double light[3] = {0.0, 0.0, 0.0};
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4.0;
                    const double py = y + (sy + 0.5) / 4.0;
                    Rgb8 c = paper;
                    const double h = 10.0 * height_at(px, py);
                    const double step = 10.0 * (height_at(px + 1.0, py) - height_at(px - 1.0, py)) / 2.0;
                    const double rise = 10.0 * (height_at(px, py + 1.0) - height_at(px, py - 1.0)) / 2.0;
                    const double slope = std::hypot(step, rise) + 1e-9;
                    if (std::abs(h - std::round(h)) / slope < 0.6) {
                        c = contour;
                    }
                    if (std::abs(py - (240.0 + 90.0 * std::sin(px / 70.0))) < 1.5) {
                        c = river;
                    }
                    if (std::abs(px - (330.0 + 0.4 * py)) < 1.0) {
                        c = road;
                    }
                    light[0] += table.of[c.red] / 16.0;
                    light[1] += table.of[c.green] / 16.0;
                    light[2] += table.of[c.blue] / 16.0;
                }
            }
            put(&image, x, y,
                {linear_to_srgb(static_cast<float>(light[0])), linear_to_srgb(static_cast<float>(light[1])),
                 linear_to_srgb(static_cast<float>(light[2]))});
        }
    }
    return image;
}

} // namespace

const char* const MADE_PICTURES[] = {"made-ramp-grey",    "made-ramp-colour", "made-gradient-hue", "made-gradient-sky",
                                     "made-flat-drawing", "made-line-art",    "made-line-map",     nullptr};

bool make_picture(const std::string& name, Image* image) {
    Image (*const makers[])() = {grey_ramp, colour_ramps, hue_field, sky, drawing, line_art, line_map};
    for (int i = 0; MADE_PICTURES[i] != nullptr; ++i) {
        if (name == MADE_PICTURES[i]) {
            *image = makers[i]();
            return true;
        }
    }
    return false;
}
