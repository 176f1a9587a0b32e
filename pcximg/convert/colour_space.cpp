// sRGB transfer curve, Oklab (Ottosson's matrices), CIELAB under D65 and
// CIEDE2000 (Sharma, Wu and Dalal's formulation).
#include "pcximg/convert/colour_space.h"

#include <cmath>
#include <cstring>

namespace pcximg {

namespace {

constexpr double PI = 3.14159265358979323846;

float srgb_decode(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float linear) {
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

constexpr float LAB_DELTA = 6.0f / 29.0f;

// The cube root is infinitely steep at 0, so a line replaces it for small t. Both give 6/29 where
// they meet, and t = 0 gives 4/29, which makes L 116 x 4/29 - 16 = 0.
float lab_f(float t) {
    return t > LAB_DELTA * LAB_DELTA * LAB_DELTA ? cube_root(t) : t / (3.0f * LAB_DELTA * LAB_DELTA) + 4.0f / 29.0f;
}

double degrees(double radians) { return radians * 180.0 / PI; }
double radians(double degrees) { return degrees * PI / 180.0; }

// Hue angle in degrees, 0 to 360.
double hue(double b, double a) {
    // A neutral colour has no hue; fixing it at 0 also avoids the 180 degrees atan2 can return for
    // signed zeros.
    if (a == 0.0 && b == 0.0) {
        return 0.0;
    }
    const double h = degrees(std::atan2(b, a));
    // atan2 yields -180 to 180, so -90 becomes 270.
    return h < 0.0 ? h + 360.0 : h;
}

LinearTable computed_linear_table() {
    LinearTable table{};
    for (int v = 0; v < 256; ++v) {
        table.of[v] = srgb_decode(static_cast<float>(v) / 255.0f);
    }
    return table;
}

} // namespace

// A first guess from the exponent bits, then three Newton steps.
float cube_root(float x) {
    // Zero would divide by zero in the Newton step, and a sign bit would spoil the exponent trick;
    // negative input therefore gives 0 too.
    if (x <= 0.0f) {
        return 0.0f;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    // Dividing the bits by 3 divides the exponent by 3, and the constant restores the bias. For x
    // = 1 the guess is about 0.981, and one Newton step brings it to about 1.0004.
    bits = bits / 3 + 0x2A508C2Du;
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 3; ++i) {
        y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
    }
    return y;
}

// Computed once: every palette trial makes one, and 256 powers cost more
// than a small picture's dither.
void make_linear_table(LinearTable* table) {
    static const LinearTable COMPUTED = computed_linear_table();
    *table = COMPUTED;
}

uint8_t linear_to_srgb(float linear) {
    // Clamping keeps the rounded result within 0 to 255 before the cast. Linear 0.5 encodes to
    // about 0.7354 and returns 188.
    const float clamped = linear < 0.0f ? 0.0f : linear > 1.0f ? 1.0f : linear;
    return static_cast<uint8_t>(std::lround(srgb_encode(clamped) * 255.0f));
}

// The weights in each of the first three rows sum to 1, so white gives l = m = s = 1, hence
// lightness 1 and both colour axes 0 up to rounding.
void linear_to_oklab(const float* rgb, float* lab) {
    const float l = cube_root(0.4122214708f * rgb[0] + 0.5363325363f * rgb[1] + 0.0514459929f * rgb[2]);
    const float m = cube_root(0.2119034982f * rgb[0] + 0.6806995451f * rgb[1] + 0.1073969566f * rgb[2]);
    const float s = cube_root(0.0883024619f * rgb[0] + 0.2817188376f * rgb[1] + 0.6299787005f * rgb[2]);
    lab[0] = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    lab[1] = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    lab[2] = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
}

void linear_to_cielab(const float* rgb, float* lab) {
    // sRGB primaries to XYZ, relative to the D65 white.
    const float x = (0.4124564f * rgb[0] + 0.3575761f * rgb[1] + 0.1804375f * rgb[2]) / 0.95047f;
    // No divisor here: these weights already sum to 1, the white's own Y.
    const float y = 0.2126729f * rgb[0] + 0.7151522f * rgb[1] + 0.0721750f * rgb[2];
    const float z = (0.0193339f * rgb[0] + 0.1191920f * rgb[1] + 0.9503041f * rgb[2]) / 1.08883f;
    const float fx = lab_f(x);
    const float fy = lab_f(y);
    const float fz = lab_f(z);
    lab[0] = 116.0f * fy - 16.0f;
    lab[1] = 500.0f * (fx - fy);
    lab[2] = 200.0f * (fy - fz);
}

float ciede2000(const float* lab1, const float* lab2) {
    const double l1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
    const double l2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
    const double c_mean = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2.0;
    const double c7 = std::pow(c_mean, 7.0);
    // Near 0.5 for greyish pairs and near 0 for vivid ones, so the a axis is stretched mostly
    // close to neutral. At a mean chroma of 25 it is about 0.146.
    const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + std::pow(25.0, 7.0))));
    const double a1p = (1.0 + g) * a1;
    const double a2p = (1.0 + g) * a2;
    const double c1p = std::hypot(a1p, b1);
    const double c2p = std::hypot(a2p, b2);
    const double h1p = hue(b1, a1p);
    const double h2p = hue(b2, a2p);
    const double dl = l2 - l1;
    const double dc = c2p - c1p;
    double dh = 0.0;
    // If either colour is neutral the hue difference stays 0.
    if (c1p * c2p != 0.0) {
        dh = h2p - h1p;
        // Takes the shorter way round the circle: from 350 to 10 is -340, which becomes 20.
        if (dh > 180.0) {
            dh -= 360.0;
        } else if (dh < -180.0) {
            dh += 360.0;
        }
    }
    // Turns the angle into a chord length, in the same units as the chroma difference.
    const double dhh = 2.0 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2.0));
    const double l_mean = (l1 + l2) / 2.0;
    const double cp_mean = (c1p + c2p) / 2.0;
    double h_mean = h1p + h2p;
    // With a neutral colour, whose hue is 0, the plain sum is already the other colour's hue and
    // must not be halved.
    if (c1p * c2p != 0.0) {
        if (std::fabs(h1p - h2p) <= 180.0) {
            h_mean /= 2.0;
        } else {
            // Averages across the 0/360 seam: 350 and 20 sum to 370 and give 5, 10 and 340 sum to
            // 350 and give 355.
            h_mean = h_mean < 360.0 ? (h_mean + 360.0) / 2.0 : (h_mean - 360.0) / 2.0;
        }
    }
    const double t = 1.0 - 0.17 * std::cos(radians(h_mean - 30.0)) + 0.24 * std::cos(radians(2.0 * h_mean)) +
                     0.32 * std::cos(radians(3.0 * h_mean + 6.0)) - 0.20 * std::cos(radians(4.0 * h_mean - 63.0));
    // A bump centred on hue 275, in the blues, where it reaches 30 degrees; far from there rt
    // fades to about 0.
    const double d_theta = 30.0 * std::exp(-((h_mean - 275.0) / 25.0) * ((h_mean - 275.0) / 25.0));
    const double cp7 = std::pow(cp_mean, 7.0);
    const double rc = 2.0 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7.0)));
    const double l50 = (l_mean - 50.0) * (l_mean - 50.0);
    // Lightness differences count fully at mean L 50 and less towards the ends: at 0 or 100 the
    // divisor is about 1.75.
    const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sc = 1.0 + 0.045 * cp_mean;
    const double sh = 1.0 + 0.015 * cp_mean * t;
    const double rt = -std::sin(radians(2.0 * d_theta)) * rc;
    const double tl = dl / sl;
    const double tc = dc / sc;
    const double th = dhh / sh;
    // The last term couples chroma and hue differences and can be negative.
    return static_cast<float>(std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th));
}

} // namespace pcximg
