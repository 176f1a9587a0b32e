/*
 * Computes two RGB test pictures from pixel coordinates and a fixed noise seed, so a given size
 * gives the same pixels on every run. Both makers walk the picture row by row and store each pixel
 * through put. The caller owns the result, or gets null when picture_create fails.
 */
#include "tests/mode_conversion/mode_pictures.h"

#include <cmath>

using namespace pcximg;

namespace {

// Clamps before the cast, because converting a double outside 0 to 255 to uint8_t is undefined;
// fractions are cut, so 254.9 gives 254.
uint8_t byte_of(double v) { return static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v); }

void put(Picture* picture, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = picture->pixels + 3 * (static_cast<long>(y) * picture->width + x);
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

} // namespace

Picture* make_photo(int width, int height) {
    Picture* picture = picture_create(width, height, PixelFormat::RGB);
    if (picture == nullptr) {
        return nullptr;
    }
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Bits 16 to 20 give 0 to 31, so grain runs from -16 to 15; all three components share
            // it.
            const double grain = static_cast<double>((noise >> 16) & 0x1F) - 16.0;
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            const double sky = 1.0 - v;
            put(picture, x, y, byte_of(90 + 140 * u * v + 40 * std::sin(9 * u) + grain),
                byte_of(60 + 150 * sky * (1 - u) + 30 * std::cos(7 * v) + grain),
                byte_of(40 + 200 * sky * sky + 25 * std::sin(13 * u * v) + grain));
        }
    }
    return picture;
}

Picture* make_drawing(int width, int height) {
    Picture* picture = picture_create(width, height, PixelFormat::RGB);
    if (picture == nullptr) {
        return nullptr;
    }
    const uint8_t colours[6][3] = {{250, 245, 230}, {30, 60, 150}, {200, 40, 40},
                                   {250, 200, 0},   {40, 160, 70}, {20, 20, 20}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int c = 0;
            // The first matching shape wins. For 330 x 210 this disc is centred at (110, 105) with
            // a squared radius of 4900, a radius of 70.
            if ((x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) < height * height / 9) {
                c = 2;
            } else if (x > width / 2 && y > height / 4 && y < height * 3 / 4) {
                c = 1;
            } else if (y > height * 5 / 6) {
                c = 4;
            } else if (x < width / 8) {
                c = 3;
            }
            if (x % 53 == 0 || y % 47 == 0) {
                c = 5;
            }
            put(picture, x, y, colours[c][0], colours[c][1], colours[c][2]);
        }
    }
    return picture;
}
