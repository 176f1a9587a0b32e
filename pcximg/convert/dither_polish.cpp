// The polish keeps, per pixel, the blurred difference of screen and picture
// already weighed (the weighing matrix times it): the change one pixel's new
// entry brings to the sum of squared weighed differences is then its
// difference of colour against the weighed differences around it, plus a
// term of its own, without blurring anything again. The weighing is taken at
// the blurred picture's colour and held fixed, which the small changes of one
// pixel allow. A second, smaller term holds the mean of each block of
// pixels to the picture's: without it the polish trades a shade of a flat
// mix's colour for a finer texture, and a colour the palette shows only as a
// mix drifts.
#include "pcximg/convert/dither_polish.h"

#include <cmath>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_difference.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/four_lanes.h"
#include "pcximg/convert/shown_colours.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int REACH = BLUR_REACH; // the quality measure's blur
constexpr int TAPS = 2 * REACH + 1;
constexpr int PASSES = 3;                     // over the picture: each moves fewer pixels than the one before
constexpr float LEAST_GAIN = 1e-4f;           // a change must lower the sum by this much: no float noise back and forth
constexpr float LAB_EDGE = 216.0f / 24389.0f; // below it CIELAB's cube root is a straight line
constexpr float LAB_SLOPE = 24389.0f / 3132.0f; // its slope there
constexpr int BLOCK = 16;                       // the blocks whose mean colour the polish keeps close
constexpr float BLOCK_WEIGHT = 0.25f;           // how much their mean difference counts
constexpr uint32_t MEASURED_ONE_IN = 8;         // the share of the pixels the guard's measure reads
constexpr int BESIDE = 2;                       // the pixels this far each way are beside one
constexpr int CELL_LEVELS = 32;                 // levels of a component's square root in the cells of the weighing
constexpr int WEIGHING_CELLS = CELL_LEVELS * CELL_LEVELS * CELL_LEVELS;
constexpr int FEW_ENTRIES = 4; // palettes this small also try the polish in plain light
// The weighing of plain light: each component alike, about as large as the
// CIELAB weighing's, so that LEAST_GAIN means about as much.
constexpr float LIGHT_WEIGHING[6] = {1e4f, 0.0f, 0.0f, 1e4f, 0.0f, 1e4f};
constexpr float NEUTRAL_CHROMA = 1e-3f; // below it a colour has no hue to weigh along

// The symmetric matrix (xx, xy, xz, yy, yz, zz) whose quadratic form of a
// small linear-light change near `rgb` is about its squared CIEDE2000: the
// change's CIELAB lightness, chroma and hue, each divided by CIEDE2000's
// weight for it at that colour.
void difference_weighing(const float* rgb, float* out) {
    static constexpr float TO_XYZ[3][3] = {{0.4124564f / 0.95047f, 0.3575761f / 0.95047f, 0.1804375f / 0.95047f},
                                           {0.2126729f, 0.7151522f, 0.0721750f},
                                           {0.0193339f / 1.08883f, 0.1191920f / 1.08883f, 0.9503041f / 1.08883f}};
    float f[3];        // CIELAB's f of X, Y and Z
    float slope[3][3]; // d f(X, Y, Z) / d rgb
    for (int row = 0; row < 3; ++row) {
        const float t = TO_XYZ[row][0] * rgb[0] + TO_XYZ[row][1] * rgb[1] + TO_XYZ[row][2] * rgb[2];
        const float root = cube_root(t);
        f[row] = t > LAB_EDGE ? root : LAB_SLOPE * t + 4.0f / 29.0f;
        const float s = t > LAB_EDGE ? 1.0f / (3.0f * root * root) : LAB_SLOPE;
        for (int c = 0; c < 3; ++c) {
            slope[row][c] = s * TO_XYZ[row][c];
        }
    }
    const float lab[3] = {116.0f * f[1] - 16.0f, 500.0f * (f[0] - f[1]), 200.0f * (f[1] - f[2])};
    const float lightness = lab[0] - 50.0f;
    const float sl = 1.0f + 0.015f * lightness * lightness / std::sqrt(20.0f + lightness * lightness);
    const float chroma = std::hypot(lab[1], lab[2]);
    const float sc = 1.0f + 0.045f * chroma;
    const float sh = 1.0f + 0.015f * chroma;
    const float along_a = chroma > NEUTRAL_CHROMA ? lab[1] / chroma : 1.0f;
    const float along_b = chroma > NEUTRAL_CHROMA ? lab[2] / chroma : 0.0f;
    float weighed[3][3]; // rows: lightness, chroma, hue
    for (int c = 0; c < 3; ++c) {
        const float dl = 116.0f * slope[1][c];
        const float da = 500.0f * (slope[0][c] - slope[1][c]);
        const float db = 200.0f * (slope[1][c] - slope[2][c]);
        weighed[0][c] = dl / sl;
        weighed[1][c] = (along_a * da + along_b * db) / sc;
        weighed[2][c] = (along_a * db - along_b * da) / sh;
    }
    int at = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            out[at++] = weighed[0][i] * weighed[0][j] + weighed[1][i] * weighed[1][j] + weighed[2][i] * weighed[2][j];
        }
    }
}

// The weighing of colours in cells: each component's square root at
// CELL_LEVELS levels, a cell's weighing that of its middle colour, found
// when a pixel first reaches it (it changes slowly with the colour, and a
// picture's blurred colours fall into far fewer cells than it has pixels).
struct WeighingCells {
    float weighing[WEIGHING_CELLS][6];
    uint8_t known[WEIGHING_CELLS];
};

const float* cell_weighing(WeighingCells* cells, const float* rgb) {
    int cell = 0;
    float middle[3];
    for (int c = 0; c < 3; ++c) {
        const float root = std::sqrt(rgb[c] < 0.0f ? 0.0f : rgb[c] > 1.0f ? 1.0f : rgb[c]);
        const int level = static_cast<int>(root * (CELL_LEVELS - 0.001f));
        const float centre = (static_cast<float>(level) + 0.5f) / CELL_LEVELS;
        middle[c] = centre * centre;
        cell = cell * CELL_LEVELS + level;
    }
    if (!cells->known[cell]) {
        difference_weighing(middle, cells->weighing[cell]);
        cells->known[cell] = 1;
    }
    return cells->weighing[cell];
}

// The symmetric matrix `m` times `v`.
void weigh(const float* m, const float* v, float* out) {
    out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    out[1] = m[1] * v[0] + m[3] * v[1] + m[4] * v[2];
    out[2] = m[2] * v[0] + m[4] * v[1] + m[5] * v[2];
}

// The blur of `from` into `to`, the picture taken as black outside (as the
// polish's own sums take it); `between` holds the pass along the rows. Only
// the places within REACH of an edge test for it.
void blur_inside(const float* from, float* between, float* to, int width, int height, const BlurKernel& taps) {
    for (int y = 0; y < height; ++y) {
        const float* source = from + 3L * y * width;
        float* target = between + 3L * y * width;
        for (int x = 0; x < width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            if (x >= REACH && x + REACH < width) {
                const float* reach = source + 3 * (x - REACH);
                for (int i = 0; i < TAPS; ++i) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += taps.weight[i] * reach[3 * i + c];
                    }
                }
            } else {
                for (int i = -REACH; i <= REACH; ++i) {
                    if (x + i >= 0 && x + i < width) {
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += taps.weight[i + REACH] * source[3 * (x + i) + c];
                        }
                    }
                }
            }
            std::memcpy(target + 3 * x, sum, sizeof sum);
        }
    }
    const long row = 3L * width;
    for (int y = 0; y < height; ++y) {
        float* target = to + 3L * y * width;
        for (long v = 0; v < row; ++v) {
            target[v] = 0.0f;
        }
        for (int i = -REACH; i <= REACH; ++i) {
            if (y + i < 0 || y + i >= height) {
                continue;
            }
            const float* source = between + 3L * (y + i) * width;
            const float w = taps.weight[i + REACH];
            for (long v = 0; v < row; ++v) {
                target[v] += w * source[v];
            }
        }
    }
}

// The sums run over every place of a blur's reach without a test at the
// picture's edges: the picture lies in a border of places whose weighing is
// zero, so that nothing there ever counts. Each row of a reach is taken as
// two sets of four places (the last tap zero), in planes of one number each,
// for the vector unit.
constexpr int LEFT_BORDER = REACH;
constexpr int RIGHT_BORDER = REACH + 1; // the eighth place of the last pixel's reach
constexpr int FOURS = 2;                // sets of four places of a reach's row

struct Polish {
    int width;
    int height;
    long stride; // the places of a row, borders included
    const DitherPalette* palette;
    Lanes tap[TAPS][FOURS]; // the 2-D blur
    float own;              // the sum of its squared taps
    float* weighing[6];     // planes of the weighing's six numbers
    float* weighed[3];      // planes of the weighing times the blurred difference
    int blocks_across;
    float (*block_sum)[3]; // per block of BLOCK x BLOCK pixels, the sum of its differences (unblurred)
    float* block_share;    // per block, BLOCK_WEIGHT over its pixels
    // Per entry its components and their products (rr, 2rg, 2rb, gg, 2gb,
    // bb: their sum with a weighing's six numbers is its weighed square), in
    // planes of the entries, four at a time.
    float entry_terms[9][MOST_POLISHED_ENTRIES];
};

long place_of(const Polish& polish, int x, int y) { return (y + REACH) * polish.stride + x + LEFT_BORDER; }

int block_of(const Polish& polish, int x, int y) { return y / BLOCK * polish.blocks_across + x / BLOCK; }

void store_lanes(float* values, Lanes lanes) { std::memcpy(values, &lanes, sizeof lanes); }

float lanes_sum(Lanes lanes) { return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]); }

// The entries of the pixels beside (x, y), a bit each: a pixel takes only
// one of them, so that the polish refines the diffusion's mixes and never
// brings in a colour from far off, which shows as a speckle.
unsigned entries_beside(const uint8_t* indices, int width, int height, int x, int y) {
    unsigned beside = 0;
    if (x >= BESIDE && x + BESIDE < width && y >= BESIDE && y + BESIDE < height) {
        for (int ny = y - BESIDE; ny <= y + BESIDE; ++ny) {
            const uint8_t* row = indices + static_cast<long>(ny) * width + x - BESIDE;
            for (int i = 0; i <= 2 * BESIDE; ++i) {
                beside |= 1U << row[i];
            }
        }
        return beside;
    }
    for (int ny = y - BESIDE; ny <= y + BESIDE; ++ny) {
        for (int nx = x - BESIDE; nx <= x + BESIDE; ++nx) {
            if (ny >= 0 && ny < height && nx >= 0 && nx < width) {
                beside |= 1U << indices[static_cast<long>(ny) * width + nx];
            }
        }
    }
    return beside;
}

// The entry among those beside pixel (x, y) (entries_beside) that lowers
// the sum most, or -1.
int better_entry(const Polish& polish, const uint8_t* indices, int x, int y) {
    const int current = indices[static_cast<long>(y) * polish.width + x];
    const long place = place_of(polish, x, y);
    Lanes sum[3] = {};
    const long first = place - REACH * polish.stride - REACH;
    for (int i = 0; i < TAPS; ++i) {
        for (int four = 0; four < FOURS; ++four) {
            const long at = first + i * polish.stride + 4 * four;
            for (int c = 0; c < 3; ++c) {
                sum[c] += polish.tap[i][four] * load_lanes(polish.weighed[c] + at);
            }
        }
    }
    float m[6];
    for (int i = 0; i < 6; ++i) {
        m[i] = polish.weighing[i][place];
    }
    // The block's term, weighed at this pixel: its mean difference counts
    // BLOCK_WEIGHT times as much again as within the blur's sum.
    const int block = block_of(polish, x, y);
    const float block_share = polish.block_share[block];
    float block_weighed[3];
    weigh(m, polish.block_sum[block], block_weighed);
    const float around[3] = {lanes_sum(sum[0]) + block_share * block_weighed[0],
                             lanes_sum(sum[1]) + block_share * block_weighed[1],
                             lanes_sum(sum[2]) + block_share * block_weighed[2]};
    const float own = polish.own + block_share;
    // Entry k changes the sum by score(k) - score(current): twice its colour
    // against the weighed differences around less its own share of them,
    // plus its own weighed square.
    float own_now[3];
    weigh(m, polish.palette->linear[current], own_now);
    const float u[3] = {2.0f * (around[0] - own * own_now[0]), 2.0f * (around[1] - own * own_now[1]),
                        2.0f * (around[2] - own * own_now[2])};
    const float factor[9] = {u[0], u[1], u[2], own * m[0], own * m[1], own * m[2], own * m[3], own * m[4], own * m[5]};
    float score[MOST_POLISHED_ENTRIES] = {};
    for (int four = 0; 4 * four < polish.palette->count; ++four) {
        Lanes sum = {};
        for (int i = 0; i < 9; ++i) {
            const Lanes f = {factor[i], factor[i], factor[i], factor[i]};
            sum += f * load_lanes(&polish.entry_terms[i][4 * four]);
        }
        store_lanes(&score[4 * four], sum);
    }
    const float enough = score[current] - LEAST_GAIN;
    // Most pixels have no entry at all that would lower the sum: the
    // entries beside are read only when one does.
    // (The places past the last entry count too: a false "some" only
    // costs the reading.)
    const Lanes enough_lanes = {enough, enough, enough, enough};
    auto lower = load_lanes(&score[0]) < enough_lanes;
    for (int four = 1; 4 * four < polish.palette->count; ++four) {
        lower |= load_lanes(&score[4 * four]) < enough_lanes;
    }
    if ((lower[0] | lower[1] | lower[2] | lower[3]) == 0) {
        return -1;
    }
    const unsigned beside = entries_beside(indices, polish.width, polish.height, x, y);
    float best_score = enough;
    int best = -1;
    for (int k = 0; k < polish.palette->count; ++k) {
        if (((beside >> k) & 1U) != 0 && score[k] < best_score) {
            best_score = score[k];
            best = k;
        }
    }
    return best;
}

// Pixel (x, y) moves from entry `from` to `to`: the weighed differences
// around it follow, each place by its own weighing.
void move_pixel(Polish* polish, int x, int y, int from, int to) {
    const float* a = polish->palette->linear[from];
    const float* b = polish->palette->linear[to];
    float* block = polish->block_sum[block_of(*polish, x, y)];
    for (int c = 0; c < 3; ++c) {
        block[c] += b[c] - a[c];
    }
    const Lanes d0 = {b[0] - a[0], b[0] - a[0], b[0] - a[0], b[0] - a[0]};
    const Lanes d1 = {b[1] - a[1], b[1] - a[1], b[1] - a[1], b[1] - a[1]};
    const Lanes d2 = {b[2] - a[2], b[2] - a[2], b[2] - a[2], b[2] - a[2]};
    const long first = place_of(*polish, x, y) - REACH * polish->stride - REACH;
    for (int i = 0; i < TAPS; ++i) {
        for (int four = 0; four < FOURS; ++four) {
            const long at = first + i * polish->stride + 4 * four;
            Lanes m[6];
            for (int k = 0; k < 6; ++k) {
                m[k] = load_lanes(polish->weighing[k] + at);
            }
            const Lanes tap = polish->tap[i][four];
            const Lanes md[3] = {m[0] * d0 + m[1] * d1 + m[2] * d2, m[1] * d0 + m[3] * d1 + m[4] * d2,
                                 m[2] * d0 + m[4] * d1 + m[5] * d2};
            for (int c = 0; c < 3; ++c) {
                store_lanes(polish->weighed[c] + at, load_lanes(polish->weighed[c] + at) + tap * md[c]);
            }
        }
    }
}

// Whether the guard's measure reads pixel (x, y): one in MEASURED_ONE_IN,
// by a hash of the place. A regular grid of pixels would see a dither of
// that period always at one phase (a polished four-colour screen came out
// closer on every fourth pixel both ways and 5 % further off on all of them).
bool measured(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h % MEASURED_ONE_IN == 0;
}

// The blurred linear-light picture `blurred` into CIELAB at the pixels the
// measure reads, in place.
void to_measured_lab(float* blurred, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (measured(x, y)) {
                float* pixel = blurred + 3 * (static_cast<long>(y) * width + x);
                float lab[3];
                linear_to_cielab(pixel, lab);
                std::memcpy(pixel, lab, sizeof lab);
            }
        }
    }
}

// The sum of CIEDE2000 differences of the screen of `indices`, blurred, from
// the blurred picture (`lab`, from to_measured_lab); `screen` and `scratch`
// hold 3 floats a pixel.
double measure_screen(const float* lab, int width, int height, const DitherPalette* palette, const uint8_t* indices,
                      float* screen, float* scratch) {
    const long pixels = static_cast<long>(width) * height;
    for (long i = 0; i < pixels; ++i) {
        std::memcpy(screen + 3 * i, palette->linear[indices[i]], 3 * sizeof(float));
    }
    blur_linear(screen, width, height, scratch, 1);
    double sum = 0.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (measured(x, y)) {
                const long i = 3 * (static_cast<long>(y) * width + x);
                float shown[3];
                linear_to_cielab(screen + i, shown);
                sum += ciede2000(lab + i, shown);
            }
        }
    }
    return sum;
}

// The linear-light colours an entry shows (each component within
// SHOWN_TOLERANCE of the entry's byte, shown_colours.h).
struct ShownRange {
    float low[3];
    float high[3];
};

ShownRange shown_range(const float* entry) {
    LinearTable table;
    make_linear_table(&table);
    ShownRange range{};
    for (int c = 0; c < 3; ++c) {
        const int byte = linear_to_srgb(entry[c]);
        // Halfway to the first byte beyond the tolerance each way.
        const int below = byte - SHOWN_TOLERANCE - 1;
        const int above = byte + SHOWN_TOLERANCE + 1;
        range.low[c] = below < 0 ? -1.0f : (table.of[below] + table.of[below + 1]) / 2.0f;
        range.high[c] = above > 255 ? 2.0f : (table.of[above - 1] + table.of[above]) / 2.0f;
    }
    return range;
}

bool within(const ShownRange& range, const float* colour) {
    for (int c = 0; c < 3; ++c) {
        if (colour[c] < range.low[c] || colour[c] > range.high[c]) {
            return false;
        }
    }
    return true;
}

// The polish itself, weighed near each colour as CIEDE2000 weighs or, when
// `in_light`, alike in every component of linear light; `lab` gets the
// blurred picture for measure_screen, and `scratch` (3 floats a pixel) is
// worked in. 1, or 0 when memory runs out.
int polish_pixels(const float* linear, int width, int height, const DitherPalette* palette, bool in_light,
                  uint8_t* indices, float* lab, float* scratch) {
    const auto pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const long stride = width + LEFT_BORDER + RIGHT_BORDER;
    const auto places = static_cast<size_t>(stride) * static_cast<size_t>(height + 2 * REACH);
    const int blocks_across = (width + BLOCK - 1) / BLOCK;
    const auto blocks = static_cast<size_t>(blocks_across) * static_cast<size_t>((height + BLOCK - 1) / BLOCK);
    Polish polish{width, height, stride, palette, {}, 0.0f, {}, {}, blocks_across, nullptr, nullptr, {}};
    const BlurKernel& taps = blur_kernel();
    for (int i = 0; i < TAPS; ++i) {
        for (int j = 0; j < 4 * FOURS; ++j) {
            const float tap = j < TAPS ? taps.weight[i] * taps.weight[j] : 0.0f;
            polish.tap[i][j / 4][j % 4] = tap;
            polish.own += tap * tap;
        }
    }
    for (int k = 0; k < palette->count; ++k) {
        const float* l = palette->linear[k];
        const float terms[9] = {l[0],
                                l[1],
                                l[2],
                                l[0] * l[0],
                                2.0f * l[0] * l[1],
                                2.0f * l[0] * l[2],
                                l[1] * l[1],
                                2.0f * l[1] * l[2],
                                l[2] * l[2]};
        for (int i = 0; i < 9; ++i) {
            polish.entry_terms[i][k] = terms[i];
        }
    }
    // One block, zeroed (the borders stay so): the planes, the blurred
    // difference, the blocks' sums and sizes.
    const size_t difference_at = 9 * places;
    const size_t blocks_at = difference_at + 3 * pixels;
    auto* planes = static_cast<float*>(heap_alloc_zeroed(blocks_at + 4 * blocks, sizeof(float)));
    if (planes == nullptr) {
        return 0;
    }
    for (int k = 0; k < 6; ++k) {
        polish.weighing[k] = planes + k * places;
    }
    for (int c = 0; c < 3; ++c) {
        polish.weighed[c] = planes + (6 + c) * places;
    }
    float* difference = planes + difference_at;
    polish.block_sum = reinterpret_cast<float(*)[3]>(planes + blocks_at);
    polish.block_share = planes + blocks_at + 3 * blocks;
    // The weighing at the blurred picture's colours, by cells of colour.
    auto* cells = static_cast<WeighingCells*>(heap_alloc_zeroed(1, sizeof(WeighingCells)));
    if (cells == nullptr) {
        heap_free(planes);
        return 0;
    }
    std::memcpy(lab, linear, pixels * 3 * sizeof(float));
    blur_linear(lab, width, height, scratch, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float* m =
                in_light ? LIGHT_WEIGHING : cell_weighing(cells, lab + 3 * (static_cast<long>(y) * width + x));
            for (int k = 0; k < 6; ++k) {
                polish.weighing[k][place_of(polish, x, y)] = m[k];
            }
        }
    }
    heap_free(cells);
    to_measured_lab(lab, width, height);
    // The blurred difference, weighed.
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            difference[3 * i + c] = palette->linear[indices[i]][c] - linear[3 * i + c];
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int block = block_of(polish, x, y);
            for (int c = 0; c < 3; ++c) {
                polish.block_sum[block][c] += difference[3 * (static_cast<long>(y) * width + x) + c];
            }
            polish.block_share[block] += 1.0f;
        }
    }
    for (size_t block = 0; block < blocks; ++block) {
        polish.block_share[block] = BLOCK_WEIGHT / polish.block_share[block];
    }
    blur_inside(difference, scratch, difference, width, height, taps);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const long place = place_of(polish, x, y);
            float m[6];
            for (int k = 0; k < 6; ++k) {
                m[k] = polish.weighing[k][place];
            }
            float weighed[3];
            weigh(m, difference + 3 * (static_cast<long>(y) * width + x), weighed);
            for (int c = 0; c < 3; ++c) {
                polish.weighed[c][place] = weighed[c];
            }
        }
    }
    ShownRange shown[MOST_POLISHED_ENTRIES];
    for (int k = 0; k < palette->count; ++k) {
        shown[k] = shown_range(palette->linear[k]);
    }
    bool changed = true;
    for (int pass = 0; pass < PASSES && changed; ++pass) {
        changed = false;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const long at = static_cast<long>(y) * width + x;
                // A pixel on an entry that shows its colour stays: flat
                // colours and text stay flat, and only blends are mended.
                if (within(shown[indices[at]], linear + 3 * at)) {
                    continue;
                }
                const int better = better_entry(polish, indices, x, y);
                if (better >= 0) {
                    move_pixel(&polish, x, y, indices[at], better);
                    indices[at] = static_cast<uint8_t>(better);
                    changed = true;
                }
            }
        }
    }
    heap_free(planes);
    return 1;
}

} // namespace

int polish_dither(const float* linear, int width, int height, const DitherPalette* palette, uint8_t* indices) {
    if (palette->count < 2 || palette->count > MOST_POLISHED_ENTRIES) {
        return 1;
    }
    const auto pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* lab = static_cast<float*>(heap_alloc(pixels * 3 * sizeof(float)));
    auto* screen = static_cast<float*>(heap_alloc(pixels * 3 * sizeof(float)));
    auto* scratch = static_cast<float*>(heap_alloc(pixels * 3 * sizeof(float)));
    auto* diffused = static_cast<uint8_t*>(heap_alloc(pixels));
    auto* polished = static_cast<uint8_t*>(heap_alloc(pixels));
    int ok = lab != nullptr && screen != nullptr && scratch != nullptr && diffused != nullptr && polished != nullptr;
    if (ok) {
        std::memcpy(diffused, indices, pixels);
        ok = polish_pixels(linear, width, height, palette, false, indices, lab, scratch);
    }
    // The weighing holds for small changes only: where the palette is far
    // from the picture's colours the polish can come out further off, and
    // the diffusion's result stays.
    double best = 0.0;
    if (ok) {
        best = measure_screen(lab, width, height, palette, diffused, screen, scratch);
        const double cost = measure_screen(lab, width, height, palette, indices, screen, scratch);
        if (cost >= best) {
            std::memcpy(indices, diffused, pixels);
        } else {
            best = cost;
        }
    }
    // A palette of a few entries is far from many of a picture's colours,
    // where the weighing near a colour misleads more often: the polish is
    // also tried with the difference weighed alike in every component of
    // linear light, and the closest of the three screens kept.
    if (ok && palette->count <= FEW_ENTRIES) {
        std::memcpy(polished, diffused, pixels);
        ok = polish_pixels(linear, width, height, palette, true, polished, lab, scratch);
        if (ok && measure_screen(lab, width, height, palette, polished, screen, scratch) < best) {
            std::memcpy(indices, polished, pixels);
        }
    }
    heap_free(polished);
    heap_free(lab);
    heap_free(screen);
    heap_free(scratch);
    heap_free(diffused);
    return ok;
}

} // namespace pcximg
