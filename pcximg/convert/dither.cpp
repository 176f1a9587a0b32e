// Diffusion is Floyd and Steinberg's, serpentine, in linear light so that
// the colours a dither mixes average to the light of the original. With a
// coarse palette (a fixed set, the EGA's colours, four entries or fewer) the
// nearest entry is found in linear light too, the entry that leaves the
// least light to pass on, and every pixel takes on all its error: a colour
// such a palette can only show as a mix of far entries then comes out as
// that mix. A dense palette (the DAC's) holds a colour near every colour of
// the picture: the nearest is found by square roots, closer to how
// different colours look, and the error a pixel takes on is at most three
// times its colour's distance from its nearest entry, so that a colour the
// palette nearly holds stays flat instead of being corrected now and then by
// a far one, while mixes of neighbouring entries still reach it. The target
// is kept inside the displayable cube. A diffusion may instead be the
// nearest colour alone or the pattern dither, where a trial finds either
// closer (dither.h). The ordered
// dither is Knoll's pattern dither: each colour becomes a plan of entries
// whose light averages to it, sorted by luminance and picked by an 8 x 8
// Bayer matrix.
#include "pcximg/convert/dither.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/four_lanes.h"
#include "pcximg/convert/slot_table.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr float ERROR_REACH = 3.0f; // dense palettes: times the distance to the nearest entry
constexpr float FAR_AWAY = 1e6f;    // the components of padding entries
constexpr int CELL_BITS = 6;
constexpr int CELL_COUNT = 1 << (3 * CELL_BITS);
constexpr float CELL_SCALE = (1 << CELL_BITS) - 0.001f;
constexpr int CELL_STEPS = 4096;
constexpr int DIRECT_ENTRIES = 4;  // palettes this small are searched for every pixel
constexpr int SEARCHED_WHOLE = 16; // palettes this small are searched whole, larger ones outward along the greys
constexpr int BAYER_SIZE = 8;
constexpr int BAYER_LEVELS = BAYER_SIZE * BAYER_SIZE;
constexpr int PLAN_SIZE = 16;
constexpr int CACHE_BITS = 16;
constexpr int CACHE_SIZE = 1 << CACHE_BITS;

struct BayerMatrix {
    uint8_t level[BAYER_SIZE][BAYER_SIZE];
};

// Level of (x, y): the bits of x XOR y and of y interleaved, in reverse order.
constexpr BayerMatrix make_bayer() {
    BayerMatrix matrix{};
    for (int y = 0; y < BAYER_SIZE; ++y) {
        for (int x = 0; x < BAYER_SIZE; ++x) {
            int value = 0;
            for (int bit = 0; bit < 3; ++bit) {
                const int xb = (x >> bit) & 1;
                const int yb = (y >> bit) & 1;
                value |= ((xb ^ yb) << (2 * (2 - bit) + 1)) | (yb << (2 * (2 - bit)));
            }
            matrix.level[y][x] = static_cast<uint8_t>(value);
        }
    }
    return matrix;
}
constexpr BayerMatrix BAYER = make_bayer();

float squared(float v) { return v * v; }

float distance(const float* a, const float* b) {
    return std::sqrt(squared(a[0] - b[0]) + squared(a[1] - b[1]) + squared(a[2] - b[2]));
}

float clamp_unit(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Where a colour lies along the line of greys (its distance from black
// when projected on it): two colours lie at least as far apart as their
// places on it. A palette's colours spread along the greys more than along
// any one component, so a search bounded by it visits fewer of them.
float along_greys(float red, float green, float blue) { return (red + green + blue) * 0.57735027f; }

// The squared distances of a colour to four entries from `first` on.
Lanes four_distances(const DitherPalette* palette, int first, Lanes r, Lanes g, Lanes b) {
    const Lanes dr = load_lanes(&palette->component[0][first]) - r;
    const Lanes dg = load_lanes(&palette->component[1][first]) - g;
    const Lanes db = load_lanes(&palette->component[2][first]) - b;
    return dr * dr + dg * dg + db * db;
}

// The entry nearest to a linear-light colour (clamped to the cube), four
// entries at a time (the palette is padded with far entries to a multiple
// of four): a palette of few entries all of them; a large one from the four
// whose places along the greys hold the colour's outward, each way until
// they lie further than the nearest entry so far. Ties go to the entry
// first in that order.
int nearest(const DitherPalette* palette, const float* linear) {
    float red = clamp_unit(linear[0]);
    float green = clamp_unit(linear[1]);
    float blue = clamp_unit(linear[2]);
    if (palette->by_roots) {
        red = std::sqrt(red);
        green = std::sqrt(green);
        blue = std::sqrt(blue);
    }
    const Lanes r = {red, red, red, red};
    const Lanes g = {green, green, green, green};
    const Lanes b = {blue, blue, blue, blue};
    Lanes best_distance = {1e30f, 1e30f, 1e30f, 1e30f};
    Lanes best_first = {0.0f, 0.0f, 0.0f, 0.0f};
    auto visit = [&](int first) {
        const Lanes d = four_distances(palette, first, r, g, b);
        keep_nearer(d, first, &best_distance, &best_first);
    };
    const int fours = (palette->count + 3) / 4;
    if (palette->count <= SEARCHED_WHOLE) {
        for (int four = 0; four < fours; ++four) {
            visit(4 * four);
        }
    } else {
        const float along = along_greys(red, green, blue);
        const int start = static_cast<int>(
            std::lower_bound(palette->most_along, palette->most_along + fours - 1, along) - palette->most_along);
        visit(4 * start);
        int below = start - 1;
        int above = start + 1;
        while (below >= 0 || above < fours) {
            const float nearest_so_far = lanes_min(best_distance);
            if (below >= 0 && squared(along - palette->most_along[below]) <= nearest_so_far) {
                visit(4 * below--);
            } else {
                below = -1;
            }
            if (above < fours && squared(palette->least_along[above] - along) <= nearest_so_far) {
                visit(4 * above++);
            } else {
                above = fours;
            }
        }
    }
    return palette->entry_at[nearest_place(best_distance, best_first)];
}

// Colours in cells: each component's square root at CELL_BITS bits, read
// from a table by the component's linear value at CELL_STEPS steps, with its
// bits spread three apart so that the three interleave (cells close in colour
// lie close in memory, and the tables mostly stay in cache). The diffusion
// keeps, per cell, the entry nearest to the first target in it: neighbouring
// targets share their nearest entry. Zero bytes mean "not known yet", so
// that the table starts as zeroed memory and only the parts a picture
// reaches are ever touched; a small picture's cells are held in a table of
// the few it can reach (slot_table.h).
struct CellLevels {
    uint16_t spread_level[CELL_STEPS + 1];
};

CellLevels computed_levels() {
    CellLevels levels{};
    for (int i = 0; i <= CELL_STEPS; ++i) {
        const auto level = static_cast<int>(std::sqrt(static_cast<float>(i) / CELL_STEPS) * CELL_SCALE);
        int spread = 0;
        for (int bit = 0; bit < CELL_BITS; ++bit) {
            spread |= ((level >> bit) & 1) << (3 * bit);
        }
        levels.spread_level[i] = static_cast<uint16_t>(spread);
    }
    return levels;
}

struct Cells {
    const uint16_t* spread_level; // the same for every dither: made once
    SlotTable table;
    uint16_t* entry; // the entry plus one at each place of the table
};

// Cells for a dither that asks for at most `reachable` of them. 1, or 0
// when memory runs out (nothing is then held).
int make_cells(long reachable, Cells* cells) {
    static const CellLevels LEVELS = computed_levels();
    cells->spread_level = LEVELS.spread_level;
    cells->entry = nullptr;
    if (!make_slot_table(CELL_COUNT, static_cast<size_t>(reachable), &cells->table)) {
        return 0;
    }
    cells->entry = static_cast<uint16_t*>(heap_alloc_zeroed(cells->table.places, sizeof(uint16_t)));
    if (cells->entry == nullptr) {
        free_slot_table(&cells->table);
        return 0;
    }
    return 1;
}

void free_cells(Cells* cells) {
    heap_free(cells->entry);
    free_slot_table(&cells->table);
}

// Inlined: it lies on the diffusion's chain from one pixel's error to the
// next. The colour is inside the cube already.
[[gnu::always_inline]] inline int cell_of(const Cells* cells, const float* linear) {
    const int red = cells->spread_level[static_cast<int>(linear[0] * CELL_STEPS + 0.5f)];
    const int green = cells->spread_level[static_cast<int>(linear[1] * CELL_STEPS + 0.5f)];
    const int blue = cells->spread_level[static_cast<int>(linear[2] * CELL_STEPS + 0.5f)];
    return (red << 2) | (green << 1) | blue;
}

// The nearest entry, by the cells for palettes of more than a few entries
// (for a few, none are made) unless the palette asks for every one
// searched (exact; ROUGH: by the cells still, for the error limit, which
// needs no more); CLAMPED: the colour is known to lie inside the cube (a
// diffusion's target), which saves clamping it again on the chain.
template <bool CLAMPED = false, bool ROUGH = false>
[[gnu::always_inline]] inline int cached_nearest(const DitherPalette* palette, Cells* cells, const float* linear) {
    if (palette->count <= DIRECT_ENTRIES || (palette->exact && !ROUGH)) {
        return nearest(palette, linear);
    }
    float inside[3];
    if constexpr (!CLAMPED) {
        for (int c = 0; c < 3; ++c) {
            inside[c] = clamp_unit(linear[c]);
        }
        linear = inside;
    }
    uint16_t& cached = cells->entry[place_of(&cells->table, static_cast<uint32_t>(cell_of(cells, linear)))];
    if (cached == 0) {
        cached = static_cast<uint16_t>(nearest(palette, linear) + 1);
    }
    return cached - 1;
}

// The nearest entry of every pixel, by the cells (a picture's flat colours
// and near ones share theirs). 1, or 0 when memory runs out.
int dither_nearest(const float* linear, long pixels, const DitherPalette* palette, uint8_t* indices) {
    Cells cells{};
    if (palette->count > DIRECT_ENTRIES && !make_cells(pixels, &cells)) {
        return 0;
    }
    for (long i = 0; i < pixels; ++i) {
        indices[i] = static_cast<uint8_t>(cached_nearest(palette, &cells, linear + 3 * i));
    }
    free_cells(&cells);
    return 1;
}

// The aims of a dither that passes no error on: the colours themselves.
void add_aims(const float* linear, long pixels, const uint8_t* indices, DitherAims* aims) {
    for (long i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            aims->sum[indices[i]][c] += linear[3 * i + c];
        }
        aims->count[indices[i]] += 1.0;
    }
}

// WITH_AIMS: also gather the aims (a template argument, so that the plain
// diffusion carries no test for them).
template <bool WITH_AIMS>
int dither_diffusion(const float* linear, int width, int height, const DitherPalette* palette, uint8_t* indices,
                     DitherAims* aims) {
    // Two rows of error with a guard pixel on each side.
    const long row = static_cast<long>(width + 2) * 3;
    auto* errors = static_cast<float*>(heap_alloc_zeroed(static_cast<size_t>(row) * 2, sizeof(float)));
    // Each pixel asks for the cells of its colour and of its target.
    Cells cells{};
    if (errors == nullptr || (palette->count > DIRECT_ENTRIES && !make_cells(2L * width * height, &cells))) {
        heap_free(errors);
        return 0;
    }
    float* current = errors;
    float* next = errors + row;
    for (int y = 0; y < height; ++y) {
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        // The error the previous pixel of the row passes on (7/16 of it),
        // held here rather than in the row: it lies on the chain from one
        // pixel to the next, and a round trip through memory would lengthen it.
        float pending[3] = {0.0f, 0.0f, 0.0f};
        // The next row's error below the previous pixel (which this one
        // completes with its 3/16) and below this one (5/16 to come), held
        // here too: each place of the row is written once, whole, with the
        // same sums in the same order as adding every share into the row.
        float below_behind[3] = {0.0f, 0.0f, 0.0f};
        float below_here[3] = {0.0f, 0.0f, 0.0f};
        for (int n = 0; n < width; ++n) {
            const int x = forward ? n : width - 1 - n;
            const long at = static_cast<long>(y) * width + x;
            const float* original = linear + 3 * at;
            const float* from_above = current + 3 * (x + 1);
            float carried[3];
            for (int c = 0; c < 3; ++c) {
                carried[c] = from_above[c] + pending[c];
            }
            if (palette->limited) {
                const float limit =
                    ERROR_REACH *
                    distance(original, palette->linear[cached_nearest<false, true>(palette, &cells, original)]);
                const float length_squared = squared(carried[0]) + squared(carried[1]) + squared(carried[2]);
                // Mostly the error is within the limit: a branch the processor
                // predicts keeps the square root and division off the chain
                // from one pixel to the next.
                if (__builtin_expect(length_squared > limit * limit, 0)) {
                    const float keep = limit / std::sqrt(length_squared);
                    for (int c = 0; c < 3; ++c) {
                        carried[c] *= keep;
                    }
                }
            }
            float target[3];
            for (int c = 0; c < 3; ++c) {
                target[c] = clamp_unit(original[c] + carried[c]);
            }
            const int entry = cached_nearest<true>(palette, &cells, target);
            indices[at] = static_cast<uint8_t>(entry);
            if constexpr (WITH_AIMS) {
                for (int c = 0; c < 3; ++c) {
                    aims->sum[entry][c] += target[c];
                }
                aims->count[entry] += 1.0;
            }
            float* behind = next + 3 * (x + 1 - step);
            for (int c = 0; c < 3; ++c) {
                const float error = target[c] - palette->linear[entry][c];
                pending[c] = error * (7.0f / 16.0f);
                // Before the first pixel lies the guard, which nothing reads.
                if (n > 0) {
                    behind[c] = below_behind[c] + error * (3.0f / 16.0f);
                }
                below_behind[c] = below_here[c] + error * (5.0f / 16.0f);
                below_here[c] = error * (1.0f / 16.0f);
            }
        }
        // Below the last pixel: its share and the one before it; past it the guard.
        std::memcpy(next + 3 * (forward ? width : 1), below_behind, sizeof below_behind);
        float* done = current;
        current = next;
        next = done;
    }
    heap_free(errors);
    free_cells(&cells);
    return 1;
}

// The plan of entries for one colour, darkest first.
struct Plan {
    uint32_t key; // the colour's key plus one, so that a zeroed cache is empty and costs no page until used
    uint8_t entry[PLAN_SIZE];
};

void make_plan(const DitherPalette* palette, const float* goal, Plan* plan) {
    float error[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < PLAN_SIZE; ++i) {
        const float attempt[3] = {goal[0] + error[0], goal[1] + error[1], goal[2] + error[2]};
        const int entry = nearest(palette, attempt);
        plan->entry[i] = static_cast<uint8_t>(entry);
        for (int c = 0; c < 3; ++c) {
            error[c] += goal[c] - palette->linear[entry][c];
        }
    }
    for (int i = 1; i < PLAN_SIZE; ++i) {
        const uint8_t moving = plan->entry[i];
        int j = i;
        while (j > 0 && palette->luminance[plan->entry[j - 1]] > palette->luminance[moving]) {
            plan->entry[j] = plan->entry[j - 1];
            --j;
        }
        plan->entry[j] = moving;
    }
}

// A colour's cache key: its sRGB bytes, which is as finely as plans differ.
uint32_t colour_key(const float* linear) {
    return static_cast<uint32_t>(linear_to_srgb(linear[0])) << 16 |
           static_cast<uint32_t>(linear_to_srgb(linear[1])) << 8 | linear_to_srgb(linear[2]);
}

uint32_t cache_slot(uint32_t key) { return (key * 2654435761u) >> (32 - CACHE_BITS); }

int dither_ordered(const float* linear, int width, int height, const DitherPalette* palette, uint8_t* indices) {
    SlotTable slots{};
    if (!make_slot_table(CACHE_SIZE, static_cast<size_t>(width) * static_cast<size_t>(height), &slots)) {
        return 0;
    }
    auto* cache = static_cast<Plan*>(heap_alloc_zeroed(slots.places, sizeof(Plan)));
    if (cache == nullptr) {
        free_slot_table(&slots);
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const long at = static_cast<long>(y) * width + x;
            const float* goal = linear + 3 * at;
            const uint32_t key = colour_key(goal);
            Plan& plan = cache[place_of(&slots, cache_slot(key))];
            if (plan.key != key + 1) {
                plan.key = key + 1;
                make_plan(palette, goal, &plan);
            }
            const int level = BAYER.level[y % BAYER_SIZE][x % BAYER_SIZE];
            indices[at] = plan.entry[level * PLAN_SIZE / BAYER_LEVELS];
        }
    }
    heap_free(cache);
    free_slot_table(&slots);
    return 1;
}

} // namespace

void make_dither_palette(const uint8_t* rgb, int count, DiffusionStyle style, DitherPalette* out) {
    const int by_roots = style != DIFFUSE_LINEAR && style != DIFFUSE_PATTERN;
    LinearTable table;
    make_linear_table(&table);
    out->count = count;
    out->style = style;
    out->by_roots = by_roots;
    out->limited = style == DIFFUSE_ROOTS_LIMITED;
    out->exact = 0;
    // The search reads the entries four at a time, the last four padded,
    // and nothing past them: a palette of few entries fills no more.
    const int searched = (count + 3) / 4 * 4;
    for (int c = 0; c < 3; ++c) {
        for (int k = count; k < searched; ++k) {
            out->component[c][k] = FAR_AWAY;
        }
    }
    float component[MAX_DITHER_COLOURS][3];
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < 3; ++c) {
            out->linear[k][c] = table.of[rgb[3 * k + c]];
            component[k][c] = by_roots ? std::sqrt(out->linear[k][c]) : out->linear[k][c];
        }
        out->luminance[k] = 0.2126f * out->linear[k][0] + 0.7152f * out->linear[k][1] + 0.0722f * out->linear[k][2];
    }
    // The entries in the order of their places along the greys (stable:
    // equal places keep the palette's order), a small palette in its own.
    float along[MAX_DITHER_COLOURS];
    for (int k = 0; k < count; ++k) {
        along[k] = along_greys(component[k][0], component[k][1], component[k][2]);
    }
    for (int k = 0; k < searched; ++k) {
        out->entry_at[k] = static_cast<uint8_t>(k);
    }
    if (count > SEARCHED_WHOLE) {
        std::stable_sort(out->entry_at, out->entry_at + count,
                         [&along](uint8_t a, uint8_t b) { return along[a] < along[b]; });
    }
    for (int at = 0; at < count; ++at) {
        for (int c = 0; c < 3; ++c) {
            out->component[c][at] = component[out->entry_at[at]][c];
        }
    }
    for (int four = 0; four < searched / 4; ++four) {
        const int last = std::min(4 * four + 3, count - 1);
        out->least_along[four] = along[out->entry_at[std::min(4 * four, last)]];
        out->most_along[four] = along[out->entry_at[last]];
    }
}

int dither_picture(const float* linear, int width, int height, const DitherPalette* palette, DitherMethod method,
                   uint8_t* indices, DitherAims* aims) {
    switch (method) {
    case DitherMethod::DIFFUSION:
        if (palette->style == DIFFUSE_NEAREST || palette->style == DIFFUSE_PATTERN) {
            const int done = palette->style == DIFFUSE_NEAREST
                                 ? dither_nearest(linear, static_cast<long>(width) * height, palette, indices)
                                 : dither_ordered(linear, width, height, palette, indices);
            if (!done) {
                return 0;
            }
            if (aims != nullptr) {
                add_aims(linear, static_cast<long>(width) * height, indices, aims);
            }
            return 1;
        }
        return aims != nullptr ? dither_diffusion<true>(linear, width, height, palette, indices, aims)
                               : dither_diffusion<false>(linear, width, height, palette, indices, nullptr);
    case DitherMethod::ORDERED: return dither_ordered(linear, width, height, palette, indices);
    case DitherMethod::NONE: return dither_nearest(linear, static_cast<long>(width) * height, palette, indices);
    }
    return 0;
}

} // namespace pcximg
