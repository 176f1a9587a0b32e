// Trials run at a quarter of the pixels of a large picture: the ranking of
// palettes holds at that size, and the conversion stays fast.
#include "pcximg/convert/palette_trial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_difference.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/flat_colours.h"
#include "pcximg/convert/palette_choice.h"
#include "pcximg/convert/picture_scale.h"
#include "pcximg/convert/shown_colours.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr long TRIAL_PIXELS = 64000;     // larger pictures are tried at half size (or less)
constexpr long SHORTLIST_PIXELS = 16000; // the first look at every selectable palette
// Palettes of more entries than COARSE_PALETTE are refined at this size: the
// ranking of their rounds holds there, and a trial of many entries costs most.
constexpr long MANY_ENTRIES_TRIAL_PIXELS = 16000;
constexpr int COARSE_PALETTE = 16;
constexpr int SHORTLIST = 6;     // palettes then tried at full trial size
constexpr int SMALL_PALETTE = 4; // entries up to which each entry is polished
constexpr int DENSE_LEVELS = 4;  // lattices of more levels than this are dense (the DAC)
constexpr int REFINE_ROUNDS = 4;
constexpr int SMALL_REFINE_ROUNDS = 6; // a few entries are cheap to try, and each counts for much
// Many entries: a round costs most and moves each entry least (measured:
// the third and fourth rounds won nothing on the tuning pictures).
constexpr int MANY_ENTRIES_REFINE_ROUNDS = 2;
constexpr float AIM_STEP = 0.3f; // of the way to the aims each round: further overshoots
constexpr int SCORE_STEP = 2;    // a trial is scored on every second pixel both ways
// Palettes up to which the nearest colour alone is tried as a style, and
// the full error by square roots: with more entries the limited error or
// the linear style always came closer (measured), and a trial of many
// entries costs most.
constexpr int NEAREST_ENTRIES = 16;
constexpr int PATTERN_ENTRIES = 4; // palettes up to which the pattern is tried: it wins only there

// The trial picture, its original blurred (in CIELAB at the pixels a trial
// is scored on, which alone are read), and the buffers a trial needs.
struct Trial {
    int width;
    int height;
    float* linear;
    float* blurred;
    float* shown;
    float* scratch;
    uint8_t* indices;
};

void free_trial(Trial* trial) {
    heap_free(trial->linear);
    heap_free(trial->blurred);
    heap_free(trial->shown);
    heap_free(trial->scratch);
    heap_free(trial->indices);
}

// The work picture's pixels averaged in boxes (the edge boxes may hold fewer)
// into the trial's size.
void shrink_by_boxes(const WorkPicture* work, Trial* trial) {
    const int box_width = (work->width + trial->width - 1) / trial->width;
    const int box_height = (work->height + trial->height - 1) / trial->height;
    for (int y = 0; y < trial->height; ++y) {
        for (int x = 0; x < trial->width; ++x) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            int count = 0;
            for (int sy = y * box_height; sy < (y + 1) * box_height && sy < work->height; ++sy) {
                for (int sx = x * box_width; sx < (x + 1) * box_width && sx < work->width; ++sx) {
                    const float* p = work->linear + 3 * (static_cast<long>(sy) * work->width + sx);
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++count;
                }
            }
            float* q = trial->linear + 3 * (static_cast<long>(y) * trial->width + x);
            for (int c = 0; c < 3; ++c) {
                q[c] = count > 0 ? sum[c] / static_cast<float>(count) : 0.0f;
            }
        }
    }
}

// The work picture halved until it has at most `most_pixels`: by the
// resampling of the fit (smooth), by averages of boxes of pixels (quick, for
// the palettes of many entries whose speed counts), or a window of that size.
// How a trial smaller than the picture is made.
enum TrialShape {
    TRIAL_RESAMPLED, // the whole picture, smoothly
    TRIAL_BOXES,     // the whole picture, by averages of boxes (quick)
    TRIAL_WINDOW,    // the middle of the picture at its own scale, where its flats and edges stay as sharp
};

int make_trial(const WorkPicture* work, long most_pixels, TrialShape shape, Trial* trial) {
    trial->width = work->width;
    trial->height = work->height;
    if (shape == TRIAL_WINDOW && static_cast<long>(trial->width) * trial->height > most_pixels) {
        // The largest window of the picture's shape within most_pixels.
        const double scale =
            std::sqrt(static_cast<double>(most_pixels) / (static_cast<double>(work->width) * work->height));
        trial->width = std::max(1, static_cast<int>(work->width * scale));
        trial->height = std::max(1, static_cast<int>(work->height * scale));
    }
    while (static_cast<long>(trial->width) * trial->height > most_pixels) {
        trial->width = (trial->width + 1) / 2;
        trial->height = (trial->height + 1) / 2;
    }
    const bool halve = trial->width != work->width || trial->height != work->height;
    const size_t pixels = static_cast<size_t>(trial->width) * static_cast<size_t>(trial->height);
    // Each is written whole before it is read: none needs clearing.
    const size_t bytes = pixels * 3 * sizeof(float);
    trial->linear = static_cast<float*>(heap_alloc(bytes));
    trial->blurred = static_cast<float*>(heap_alloc(bytes));
    trial->shown = static_cast<float*>(heap_alloc(bytes));
    trial->scratch = static_cast<float*>(heap_alloc(bytes));
    trial->indices = static_cast<uint8_t*>(heap_alloc(pixels));
    if (trial->linear == nullptr || trial->blurred == nullptr || trial->shown == nullptr || trial->scratch == nullptr ||
        trial->indices == nullptr) {
        free_trial(trial);
        return 0;
    }
    if (!halve) {
        std::memcpy(trial->linear, work->linear, pixels * 3 * sizeof(float));
    } else if (shape == TRIAL_WINDOW) {
        const int left = (work->width - trial->width) / 2;
        const int top = (work->height - trial->height) / 2;
        for (int y = 0; y < trial->height; ++y) {
            std::memcpy(trial->linear + 3L * y * trial->width,
                        work->linear + 3 * (static_cast<long>(top + y) * work->width + left),
                        3 * static_cast<size_t>(trial->width) * sizeof(float));
        }
    } else if (shape == TRIAL_BOXES) {
        shrink_by_boxes(work, trial);
    } else if (!resample_linear(work->linear, work->width, work->height, trial->linear, trial->width, trial->height)) {
        free_trial(trial);
        return 0;
    }
    std::memcpy(trial->blurred, trial->linear, pixels * 3 * sizeof(float));
    blur_linear(trial->blurred, trial->width, trial->height, trial->scratch, SCORE_STEP);
    for (int y = 0; y < trial->height; y += SCORE_STEP) {
        for (int x = 0; x < trial->width; x += SCORE_STEP) {
            float* pixel = trial->blurred + 3 * (static_cast<long>(y) * trial->width + x);
            float lab[3];
            linear_to_cielab(pixel, lab);
            std::memcpy(pixel, lab, sizeof lab);
        }
    }
    return 1;
}

// The CIE94 difference, close to CIEDE2000 at a fraction of its cost: lightness,
// chroma and hue, the last two weighed less for saturated colours.
float cie94(const float* reference, const float* lab) {
    const float dl = reference[0] - lab[0];
    const float c1 = std::sqrt(reference[1] * reference[1] + reference[2] * reference[2]);
    const float c2 = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    const float dc = c1 - c2;
    const float da = reference[1] - lab[1];
    const float db = reference[2] - lab[2];
    const float dh_squared = da * da + db * db - dc * dc;
    const float sc = 1.0f + 0.045f * c1;
    const float sh = 1.0f + 0.015f * c1;
    return std::sqrt(dl * dl + (dc / sc) * (dc / sc) + (dh_squared > 0.0f ? dh_squared : 0.0f) / (sh * sh));
}

// The sum of differences between the blurred dithered trial and the blurred
// original (held in CIELAB); negative when memory runs out.
enum Measure { MEASURE_CIE94, MEASURE_CIEDE2000 };

double trial_cost(Trial* trial, DiffusionStyle style, const ShownPalette* palette, DitherMethod method, Measure measure,
                  DitherAims* aims) {
    DitherPalette dither_palette;
    shown_dither_palette(palette, style, &dither_palette);
    if (!dither_picture(trial->linear, trial->width, trial->height, &dither_palette, method, trial->indices, aims)) {
        return -1.0;
    }
    const long pixels = static_cast<long>(trial->width) * trial->height;
    for (long i = 0; i < pixels; ++i) {
        std::memcpy(trial->shown + 3 * i, dither_palette.linear[trial->indices[i]], 3 * sizeof(float));
    }
    blur_linear(trial->shown, trial->width, trial->height, trial->scratch, SCORE_STEP);
    // The blur leaves nothing finer than a pixel or two: every second pixel
    // of every second row measures it as well as all of them.
    double cost = 0.0;
    for (int y = 0; y < trial->height; y += SCORE_STEP) {
        for (int x = 0; x < trial->width; x += SCORE_STEP) {
            const long i = static_cast<long>(y) * trial->width + x;
            float lab[3];
            linear_to_cielab(trial->shown + 3 * i, lab);
            cost +=
                measure == MEASURE_CIE94 ? cie94(trial->blurred + 3 * i, lab) : ciede2000(trial->blurred + 3 * i, lab);
        }
    }
    return cost;
}

// Each entry moved part of the way to the mean of its aims and snapped; an
// entry that no pixel chose, a held one, or one that would land on another
// entry's colour, stays.
void follow_aims(const ModeColours* rules, const DitherAims& aims, const HeldColours* held, const ShownPalette& from,
                 ShownPalette* to) {
    *to = from;
    LinearTable table;
    make_linear_table(&table);
    for (int k = 0; k < from.entries; ++k) {
        if (aims.count[k] <= 0.0 || is_held(held, from.colours[k])) {
            continue;
        }
        const float now[3] = {table.of[from.colours[k].red], table.of[from.colours[k].green],
                              table.of[from.colours[k].blue]};
        float towards[3];
        for (int c = 0; c < 3; ++c) {
            towards[c] = now[c] + AIM_STEP * (static_cast<float>(aims.sum[k][c] / aims.count[k]) - now[c]);
        }
        const Rgb8 moved = nearest_lattice_colour(rules, towards);
        bool taken = false;
        for (int j = 0; j < from.entries && !taken; ++j) {
            taken = j != k && same_colour(to->colours[j], moved);
        }
        if (!taken) {
            to->colours[k] = moved;
        }
    }
}

int level_index(const ModeColours* rules, uint8_t component) {
    for (int i = 0; i < rules->level_count; ++i) {
        if (rules->levels[i] == component) {
            return i;
        }
    }
    return 0;
}

// Coordinate descent for palettes of a few entries, where each entry counts
// for much: every component of every entry is moved up and down the lattice
// by a shrinking step while the trial improves.
double polish_small_palette(Trial* trial, const ModeColours* rules, ShownPalette* palette, double cost) {
    for (int step = rules->level_count / 8; step >= 1 && cost >= 0.0; step /= 2) {
        bool improved = true;
        while (improved && cost >= 0.0) {
            improved = false;
            for (int k = 0; k < palette->entries; ++k) {
                for (int c = 0; c < 3; ++c) {
                    for (int direction = -1; direction <= 1; direction += 2) {
                        ShownPalette moved = *palette;
                        uint8_t* component = &moved.colours[k].red + c;
                        const int level = level_index(rules, *component) + direction * step;
                        if (level < 0 || level >= rules->level_count) {
                            continue;
                        }
                        *component = rules->levels[level];
                        bool taken = false;
                        for (int j = 0; j < moved.entries && !taken; ++j) {
                            taken = j != k && same_colour(moved.colours[j], moved.colours[k]);
                        }
                        const double moved_cost = taken ? -1.0
                                                        : trial_cost(trial, usual_style(rules, &moved), &moved,
                                                                     DitherMethod::DIFFUSION, MEASURE_CIE94, nullptr);
                        if (!taken && moved_cost < 0.0) {
                            return moved_cost;
                        }
                        if (!taken && moved_cost < cost) {
                            cost = moved_cost;
                            *palette = moved;
                            improved = true;
                        }
                    }
                }
            }
        }
    }
    return cost;
}

// The style whose trial of the palette costs least, starting from the usual
// style's cost; the cost through `cost` (negative when memory runs out).
DiffusionStyle closest_style(Trial* trial, const ModeColours* rules, const ShownPalette* palette, Measure measure,
                             double* cost) {
    DiffusionStyle best = usual_style(rules, palette);
    for (int s = 0; s < DIFFUSION_STYLES && *cost >= 0.0; ++s) {
        const auto style = static_cast<DiffusionStyle>(s);
        if (style == usual_style(rules, palette) || (style == DIFFUSE_PATTERN && palette->entries > PATTERN_ENTRIES) ||
            ((style == DIFFUSE_NEAREST || style == DIFFUSE_ROOTS) && palette->entries > NEAREST_ENTRIES)) {
            continue;
        }
        const double tried = trial_cost(trial, style, palette, DitherMethod::DIFFUSION, measure, nullptr);
        if (tried < 0.0 || tried < *cost) {
            *cost = tried;
            best = style;
        }
    }
    return best;
}

// closest_style on a trial of the picture of the given shape and at most `most_pixels`.
int closest_style_of_whole(const WorkPicture* work, const ModeColours* rules, const ShownPalette* palette,
                           long most_pixels, TrialShape shape, Measure measure, DiffusionStyle* style) {
    Trial trial{};
    if (!make_trial(work, most_pixels, shape, &trial)) {
        return 0;
    }
    double cost = trial_cost(&trial, usual_style(rules, palette), palette, DitherMethod::DIFFUSION, measure, nullptr);
    *style = closest_style(&trial, rules, palette, measure, &cost);
    free_trial(&trial);
    return cost >= 0.0;
}

} // namespace

DiffusionStyle usual_style(const ModeColours* rules, const ShownPalette* palette) {
    const bool dense =
        rules->freedom == COLOURS_LATTICE && rules->level_count > DENSE_LEVELS && palette->entries > SMALL_PALETTE;
    return dense ? DIFFUSE_ROOTS_LIMITED : DIFFUSE_LINEAR;
}

void shown_dither_palette(const ShownPalette* palette, DiffusionStyle style, DitherPalette* out) {
    uint8_t rgb[3 * MAX_MODE_ENTRIES];
    for (int k = 0; k < palette->entries; ++k) {
        rgb[3 * k] = palette->colours[k].red;
        rgb[3 * k + 1] = palette->colours[k].green;
        rgb[3 * k + 2] = palette->colours[k].blue;
    }
    make_dither_palette(rgb, palette->entries, style, out);
}

int choose_fixed_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out,
                         DiffusionStyle* style) {
    *style = DIFFUSE_LINEAR;
    if (rules->set_count == 1) {
        fixed_palette(rules, 0, out);
        return method != DitherMethod::DIFFUSION ||
               closest_style_of_whole(work, rules, out, TRIAL_PIXELS, TRIAL_RESAMPLED, MEASURE_CIEDE2000, style);
    }
    // A palette that shows every colour of the picture keeps it exactly.
    const long pixels = static_cast<long>(work->width) * work->height;
    for (int set = 0; set < rules->set_count; ++set) {
        fixed_palette(rules, set, out);
        if (palette_shows_picture(work->srgb, pixels, out, nullptr)) {
            return 1;
        }
    }
    // Every palette at a small size with the quick measure, then the best few
    // at full trial size with the measure the quality is judged by.
    Trial small{};
    if (!make_trial(work, SHORTLIST_PIXELS, TRIAL_RESAMPLED, &small)) {
        return 0;
    }
    double quick_cost[MAX_FIXED_SETS];
    for (int set = 0; set < rules->set_count; ++set) {
        ShownPalette candidate;
        fixed_palette(rules, set, &candidate);
        quick_cost[set] =
            trial_cost(&small, usual_style(rules, &candidate), &candidate, method, MEASURE_CIE94, nullptr);
        if (quick_cost[set] < 0.0) {
            free_trial(&small);
            return 0;
        }
    }
    int shortlist[SHORTLIST];
    int listed = 0;
    for (; listed < SHORTLIST && listed < rules->set_count; ++listed) {
        int lowest = -1;
        for (int set = 0; set < rules->set_count; ++set) {
            if (quick_cost[set] >= 0.0 && (lowest < 0 || quick_cost[set] < quick_cost[lowest])) {
                lowest = set;
            }
        }
        shortlist[listed] = lowest;
        quick_cost[lowest] = -1.0; // taken
    }
    free_trial(&small);
    Trial trial{};
    if (!make_trial(work, TRIAL_PIXELS, TRIAL_RESAMPLED, &trial)) {
        return 0;
    }
    double best = -1.0;
    for (int i = 0; i < listed; ++i) {
        ShownPalette candidate;
        fixed_palette(rules, shortlist[i], &candidate);
        const double cost =
            trial_cost(&trial, usual_style(rules, &candidate), &candidate, method, MEASURE_CIEDE2000, nullptr);
        if (cost < 0.0) {
            best = cost;
            break;
        }
        if (best < 0.0 || cost < best) {
            best = cost;
            *out = candidate;
        }
    }
    if (best >= 0.0) {
        *style = usual_style(rules, out);
        if (method == DitherMethod::DIFFUSION) {
            *style = closest_style(&trial, rules, out, MEASURE_CIEDE2000, &best);
        }
    }
    free_trial(&trial);
    return best >= 0.0;
}

int second_palette_closer(const WorkPicture* work, const ShownPalette* first, DiffusionStyle first_style,
                          const ShownPalette* second, DiffusionStyle second_style, bool* second_closer) {
    Trial trial{};
    if (!make_trial(work, TRIAL_PIXELS, TRIAL_WINDOW, &trial)) {
        return 0;
    }
    const double first_cost =
        trial_cost(&trial, first_style, first, DitherMethod::DIFFUSION, MEASURE_CIEDE2000, nullptr);
    const double second_cost =
        trial_cost(&trial, second_style, second, DitherMethod::DIFFUSION, MEASURE_CIEDE2000, nullptr);
    free_trial(&trial);
    *second_closer = second_cost < first_cost;
    return first_cost >= 0.0 && second_cost >= 0.0;
}

int refine_lattice_palette(const WorkPicture* work, const ModeColours* rules, const HeldColours* held,
                           ShownPalette* palette, double* cost_out, DiffusionStyle* style) {
    *style = usual_style(rules, palette);
    Trial trial{};
    auto* aims = static_cast<DitherAims*>(heap_alloc(sizeof(DitherAims)));
    if (aims == nullptr ||
        !make_trial(work, palette->entries > COARSE_PALETTE ? MANY_ENTRIES_TRIAL_PIXELS : TRIAL_PIXELS,
                    palette->entries > SMALL_PALETTE ? TRIAL_BOXES : TRIAL_RESAMPLED, &trial)) {
        heap_free(aims);
        return 0;
    }
    std::memset(aims, 0, sizeof *aims);
    double best =
        trial_cost(&trial, usual_style(rules, palette), palette, DitherMethod::DIFFUSION, MEASURE_CIE94, aims);
    ShownPalette current = *palette;
    const int rounds = palette->entries <= SMALL_PALETTE   ? SMALL_REFINE_ROUNDS
                       : palette->entries > COARSE_PALETTE ? MANY_ENTRIES_REFINE_ROUNDS
                                                           : REFINE_ROUNDS;
    for (int round = 0; round < rounds && best >= 0.0; ++round) {
        ShownPalette moved;
        follow_aims(rules, *aims, held, current, &moved);
        std::memset(aims, 0, sizeof *aims);
        const double cost =
            trial_cost(&trial, usual_style(rules, &moved), &moved, DitherMethod::DIFFUSION, MEASURE_CIE94, aims);
        if (cost < 0.0) {
            best = cost;
        } else if (cost < best) {
            best = cost;
            *palette = moved;
        }
        current = moved;
    }
    if (palette->entries <= SMALL_PALETTE && !rules->greys_only && best >= 0.0) {
        best = polish_small_palette(&trial, rules, palette, best);
    }
    // A trial of the picture shrunk ranks the styles wrongly too often
    // (measured): they are chosen on the picture at its own scale, a window
    // of its middle when it is large.
    if (best >= 0.0 && trial.width == work->width && trial.height == work->height) {
        *style = closest_style(&trial, rules, palette, MEASURE_CIE94, &best);
    } else if (best >= 0.0 &&
               !closest_style_of_whole(work, rules, palette, TRIAL_PIXELS, TRIAL_WINDOW, MEASURE_CIE94, style)) {
        best = -1.0;
    }
    heap_free(aims);
    free_trial(&trial);
    *cost_out = best;
    return best >= 0.0;
}

} // namespace pcximg
