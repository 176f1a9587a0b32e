// The conversion for a mode: the picture becomes linear light at the size it
// takes on the screen, gets a palette (the best of the sets the display can
// select, judged by dithering a trial and comparing it blurred with the
// original, or colours chosen freely inside the lattice), and is dithered.
#include "pcximg/mode_conversion.h"

#include <cmath>
#include <cstring>

#include "emulator/dos_heap.h"
#include "pcximg/colour_difference.h"
#include "pcximg/colour_space.h"
#include "pcximg/palette_choice.h"
#include "pcximg/picture_scale.h"

namespace {

constexpr long TRIAL_PIXELS = 64000; // larger pictures are judged at half size
constexpr int HEADER_ENTRIES = 16;

// The picture as the conversion works on it: sRGB bytes and linear light.
struct WorkPicture {
    int width;
    int height;
    uint8_t* srgb;
    float* linear;
};

void free_work(WorkPicture* work) {
    heap_free(work->srgb);
    heap_free(work->linear);
    work->srgb = nullptr;
    work->linear = nullptr;
}

int allocate_work(WorkPicture* work, int width, int height) {
    const size_t values = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    work->width = width;
    work->height = height;
    work->srgb = static_cast<uint8_t*>(heap_alloc(values));
    work->linear = static_cast<float*>(heap_alloc_zeroed(values, sizeof(float)));
    if (work->srgb == nullptr || work->linear == nullptr) {
        free_work(work);
        return 0;
    }
    return 1;
}

// The sRGB colour of pixel (x, y) of any picture, alpha composed over black.
void source_colour(const Picture* picture, int x, int y, uint8_t* rgb) {
    const long at = static_cast<long>(y) * picture->width + x;
    const uint8_t* p = picture->pixels + at * picture->format;
    switch (picture->format) {
    case PIXELS_INDEXED:
        std::memcpy(rgb, picture->palette + 3 * p[0], 3);
        return;
    case PIXELS_RGB:
        std::memcpy(rgb, p, 3);
        return;
    case PIXELS_RGBA:
        for (int c = 0; c < 3; ++c) {
            rgb[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        }
        return;
    }
}

// The part of the picture the screen holds, or all of it scaled to fit.
int make_work(const Picture* picture, const ModeColours* rules, int fit, const LinearTable& table,
              WorkPicture* work) {
    int width = picture->width < rules->width ? picture->width : rules->width;
    int height = picture->height < rules->height ? picture->height : rules->height;
    if (fit) {
        fitted_size(picture->width, picture->height, rules->width, rules->height, &width, &height);
    }
    WorkPicture source{};
    const int source_width = fit ? picture->width : width;
    const int source_height = fit ? picture->height : height;
    if (!allocate_work(&source, source_width, source_height)) {
        return 0;
    }
    for (int y = 0; y < source_height; ++y) {
        for (int x = 0; x < source_width; ++x) {
            const long at = 3 * (static_cast<long>(y) * source_width + x);
            source_colour(picture, x, y, source.srgb + at);
            for (int c = 0; c < 3; ++c) {
                source.linear[at + c] = table.of[source.srgb[at + c]];
            }
        }
    }
    if (!fit || (width == source_width && height == source_height)) {
        *work = source;
        return 1;
    }
    if (!allocate_work(work, width, height) ||
        !resample_linear(source.linear, source_width, source_height, work->linear, width, height)) {
        free_work(&source);
        free_work(work);
        return 0;
    }
    free_work(&source);
    const long values = static_cast<long>(width) * height * 3;
    for (long i = 0; i < values; ++i) {
        work->srgb[i] = linear_to_srgb(work->linear[i]);
    }
    return 1;
}

void palette_bytes(const ShownPalette* palette, uint8_t* rgb) {
    for (int k = 0; k < palette->entries; ++k) {
        rgb[3 * k] = palette->colours[k].red;
        rgb[3 * k + 1] = palette->colours[k].green;
        rgb[3 * k + 2] = palette->colours[k].blue;
    }
}

// A trial picture for judging palettes: the work picture, or it at half size.
int make_trial(const WorkPicture* work, WorkPicture* trial) {
    const bool halve = static_cast<long>(work->width) * work->height > TRIAL_PIXELS;
    const int width = halve ? (work->width + 1) / 2 : work->width;
    const int height = halve ? (work->height + 1) / 2 : work->height;
    if (!allocate_work(trial, width, height)) {
        return 0;
    }
    if (!halve) {
        std::memcpy(trial->linear, work->linear, sizeof(float) * 3 * static_cast<size_t>(width) * height);
        return 1;
    }
    return resample_linear(work->linear, work->width, work->height, trial->linear, width, height);
}

// How far the dithered trial, blurred, lies from the blurred original: the
// sum of Oklab distances.
double trial_cost(const WorkPicture* trial, const float* blurred_original, const ShownPalette* palette,
                  DitherMethod method, uint8_t* indices, float* shown, float* scratch) {
    uint8_t rgb[3 * MAX_MODE_ENTRIES];
    palette_bytes(palette, rgb);
    DitherPalette dither_palette;
    make_dither_palette(rgb, palette->entries, &dither_palette);
    if (!dither_picture(trial->linear, trial->width, trial->height, &dither_palette, method, indices)) {
        return -1.0;
    }
    const long pixels = static_cast<long>(trial->width) * trial->height;
    for (long i = 0; i < pixels; ++i) {
        std::memcpy(shown + 3 * i, dither_palette.linear[indices[i]], 3 * sizeof(float));
    }
    blur_linear(shown, trial->width, trial->height, scratch);
    double cost = 0.0;
    for (long i = 0; i < pixels; ++i) {
        float a[3];
        float b[3];
        linear_to_oklab(shown + 3 * i, a);
        linear_to_oklab(blurred_original + 3 * i, b);
        cost += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
    return cost;
}

// The selectable palette whose dithered trial comes out closest.
int choose_fixed_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method,
                         ShownPalette* out) {
    if (rules->set_count == 1) {
        fixed_palette(rules, 0, out);
        return 1;
    }
    WorkPicture trial{};
    if (!make_trial(work, &trial)) {
        return 0;
    }
    const size_t pixels = static_cast<size_t>(trial.width) * static_cast<size_t>(trial.height);
    auto* indices = static_cast<uint8_t*>(heap_alloc(pixels));
    auto* original = static_cast<float*>(heap_alloc_zeroed(pixels * 3, sizeof(float)));
    auto* shown = static_cast<float*>(heap_alloc_zeroed(pixels * 3, sizeof(float)));
    auto* scratch = static_cast<float*>(heap_alloc_zeroed(pixels * 3, sizeof(float)));
    int result = indices != nullptr && original != nullptr && shown != nullptr && scratch != nullptr;
    if (result) {
        std::memcpy(original, trial.linear, pixels * 3 * sizeof(float));
        blur_linear(original, trial.width, trial.height, scratch);
        double best = -1.0;
        for (int set = 0; set < rules->set_count && result; ++set) {
            ShownPalette candidate;
            fixed_palette(rules, set, &candidate);
            const double cost = trial_cost(&trial, original, &candidate, method, indices, shown, scratch);
            result = cost >= 0.0;
            if (result && (best < 0.0 || cost < best)) {
                best = cost;
                *out = candidate;
            }
        }
    }
    heap_free(indices);
    heap_free(original);
    heap_free(shown);
    heap_free(scratch);
    free_work(&trial);
    return result;
}

int choose_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out) {
    if (rules->freedom == COLOURS_FIXED_SETS) {
        return choose_fixed_palette(work, rules, method, out);
    }
    std::memset(out, 0, sizeof *out);
    if (!choose_lattice_palette(work->srgb, work->linear, static_cast<long>(work->width) * work->height, rules,
                                out)) {
        return 0;
    }
    lattice_header(rules, out);
    return 1;
}

void make_layout(const ModeColours* rules, const ShownPalette* palette, PcxWriteLayout* layout) {
    std::memset(layout, 0, sizeof *layout);
    layout->bits_per_pixel = rules->bits_per_pixel;
    layout->planes = rules->planes;
    layout->has_header_palette = 1;
    std::memcpy(layout->header_palette, palette->header_palette, sizeof layout->header_palette);
    layout->write_trailer = rules->has_trailer;
}

// The file's picture: pixel values, and as its palette the colour each
// value shows.
Picture* make_indexed(const WorkPicture* work, const ModeColours* rules, const ShownPalette* palette,
                      const uint8_t* indices) {
    Picture* indexed = picture_create(work->width, work->height, PIXELS_INDEXED);
    if (indexed == nullptr) {
        return nullptr;
    }
    const long pixels = static_cast<long>(work->width) * work->height;
    for (long i = 0; i < pixels; ++i) {
        indexed->pixels[i] = rules->pixel_values[indices[i]];
    }
    indexed->palette_size = rules->has_trailer ? MAX_MODE_ENTRIES
                            : rules->freedom == COLOURS_FIXED_SETS && rules->mode <= 6 ? palette->entries
                                                                                        : HEADER_ENTRIES;
    for (int k = 0; k < palette->entries; ++k) {
        uint8_t* triple = indexed->palette + 3 * rules->pixel_values[k];
        triple[0] = palette->colours[k].red;
        triple[1] = palette->colours[k].green;
        triple[2] = palette->colours[k].blue;
    }
    return indexed;
}

Picture* make_screen(const WorkPicture* work, const ModeColours* rules, const ShownPalette* palette,
                     const uint8_t* indices) {
    Picture* screen = picture_create(rules->width, rules->height, PIXELS_RGB);
    if (screen == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < rules->height; ++y) {
        for (int x = 0; x < rules->width; ++x) {
            const bool inside = x < work->width && y < work->height;
            const int entry = inside ? indices[static_cast<long>(y) * work->width + x] : 0;
            const Rgb8 colour = palette->colours[entry];
            uint8_t* p = screen->pixels + 3 * (static_cast<long>(y) * rules->width + x);
            p[0] = colour.red;
            p[1] = colour.green;
            p[2] = colour.blue;
        }
    }
    return screen;
}

bool valid_method(int dither) {
    return dither == DITHER_DIFFUSION || dither == DITHER_ORDERED || dither == DITHER_NONE;
}

} // namespace

int convert_for_mode(const Picture* picture, const ModeConversion* how, Picture** indexed_out,
                     PcxWriteLayout* layout_out, Picture** predicted_screen_out) {
    *indexed_out = nullptr;
    *predicted_screen_out = nullptr;
    ModeColours rules;
    if (picture == nullptr || picture->width < 1 || picture->height < 1 || !valid_method(how->dither) ||
        !mode_colours(how->adapter, how->mode, &rules)) {
        return 0;
    }
    const auto method = static_cast<DitherMethod>(how->dither);
    LinearTable table;
    make_linear_table(&table);
    WorkPicture work{};
    if (!make_work(picture, &rules, how->fit, table, &work)) {
        return 0;
    }
    ShownPalette palette;
    auto* indices = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(work.width) * work.height));
    int result = indices != nullptr && choose_palette(&work, &rules, method, &palette);
    if (result) {
        uint8_t rgb[3 * MAX_MODE_ENTRIES];
        palette_bytes(&palette, rgb);
        DitherPalette dither_palette;
        make_dither_palette(rgb, palette.entries, &dither_palette);
        result = dither_picture(work.linear, work.width, work.height, &dither_palette, method, indices);
    }
    if (result) {
        *indexed_out = make_indexed(&work, &rules, &palette, indices);
        *predicted_screen_out = make_screen(&work, &rules, &palette, indices);
        make_layout(&rules, &palette, layout_out);
        if (*indexed_out == nullptr || *predicted_screen_out == nullptr) {
            picture_free(*indexed_out);
            picture_free(*predicted_screen_out);
            *indexed_out = nullptr;
            *predicted_screen_out = nullptr;
            result = 0;
        }
    }
    heap_free(indices);
    free_work(&work);
    return result;
}
