// The conversion for a mode: the picture becomes linear light at the size it
// takes on the screen, gets a palette (the best of the sets the display can
// select, judged by dithering a trial and comparing it blurred with the
// original, or colours chosen freely inside the lattice), and is dithered.
#include "pcximg/mode_conversion.h"

#include <cmath>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/colour_space.h"
#include "pcximg/palette_choice.h"
#include "pcximg/palette_trial.h"
#include "pcximg/picture_scale.h"
#include "pcximg/shown_colours.h"

namespace {

constexpr int HEADER_ENTRIES = 16;
constexpr int FEW_ENTRIES = 4; // palettes this small also try the picture's extreme colours

// The sRGB colour of pixel (x, y) of any picture, alpha composed over black.
void source_colour(const Picture* picture, int x, int y, uint8_t* rgb) {
    const long at = static_cast<long>(y) * picture->width + x;
    const uint8_t* p = picture->pixels + at * picture->format;
    switch (picture->format) {
    case PIXELS_INDEXED: std::memcpy(rgb, picture->palette + 3 * p[0], 3); return;
    case PIXELS_RGB: std::memcpy(rgb, p, 3); return;
    case PIXELS_RGBA:
        for (int c = 0; c < 3; ++c) {
            rgb[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
        }
        return;
    }
}

struct RowSource {
    const Picture* picture;
    const LinearTable* table;
};

void linear_row(const void* source, int y, float* row) {
    const auto* from = static_cast<const RowSource*>(source);
    for (int x = 0; x < from->picture->width; ++x) {
        uint8_t rgb[3] = {0, 0, 0};
        source_colour(from->picture, x, y, rgb);
        for (int c = 0; c < 3; ++c) {
            row[3 * x + c] = from->table->of[rgb[c]];
        }
    }
}

// A picture at least twice the size it takes each way: shrunk by areas as
// it is read, never held whole in linear light.
int shrink_work(const Picture* picture, const LinearTable& table, int width, int height, WorkPicture* work) {
    const RowSource source{picture, &table};
    if (!allocate_work(work, width, height) ||
        !shrink_by_area(linear_row, &source, picture->width, picture->height, work->linear, width, height)) {
        free_work(work);
        return 0;
    }
    const long values = static_cast<long>(width) * height * 3;
    for (long i = 0; i < values; ++i) {
        work->srgb[i] = linear_to_srgb(work->linear[i]);
    }
    return 1;
}

// The part of the picture the screen holds, or all of it scaled to fit.
int make_work(const Picture* picture, const ModeColours* rules, int fit, const LinearTable& table, WorkPicture* work) {
    int width = picture->width < rules->width ? picture->width : rules->width;
    int height = picture->height < rules->height ? picture->height : rules->height;
    if (fit) {
        fitted_size(picture->width, picture->height, rules->width, rules->height, &width, &height);
    }
    if (fit && width * 2 <= picture->width && height * 2 <= picture->height) {
        return shrink_work(picture, table, width, height, work);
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

// Entry 0, the colour of the screen outside the picture, the darkest.
void sort_darkest_first(ShownPalette* palette) {
    LinearTable table;
    make_linear_table(&table);
    auto luminance = [&table](Rgb8 c) {
        return 0.2126f * table.of[c.red] + 0.7152f * table.of[c.green] + 0.0722f * table.of[c.blue];
    };
    for (int i = 1; i < palette->entries; ++i) {
        const Rgb8 moving = palette->colours[i];
        int j = i;
        while (j > 0 && luminance(palette->colours[j - 1]) > luminance(moving)) {
            palette->colours[j] = palette->colours[j - 1];
            --j;
        }
        palette->colours[j] = moving;
    }
}

// A palette of the picture's extreme colours, refined, in place of `out`
// when its trial comes out closer.
int try_extremes(const WorkPicture* work, const ModeColours* rules, ShownPalette* out, double* cost,
                 DiffusionStyle* style) {
    const long pixels = static_cast<long>(work->width) * work->height;
    ShownPalette extremes;
    std::memset(&extremes, 0, sizeof extremes);
    double extremes_cost = 0.0;
    DiffusionStyle extremes_style = DIFFUSE_LINEAR;
    if (!choose_extreme_palette(work->srgb, work->linear, pixels, rules, &extremes) ||
        !refine_lattice_palette(work, rules, &extremes, &extremes_cost, &extremes_style)) {
        return 0;
    }
    if (extremes_cost < *cost) {
        *out = extremes;
        *cost = extremes_cost;
        *style = extremes_style;
    }
    return 1;
}

// A free palette: the picture's own colours when the lattice shows them all
// in few enough entries; else k-means colours, and for a picture of few
// colours also the same with dither partners; with a dither, each refined by
// trials and the better kept.
int choose_free_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out,
                        DiffusionStyle* style) {
    const long pixels = static_cast<long>(work->width) * work->height;
    std::memset(out, 0, sizeof *out);
    if (lattice_colours_showing(work->srgb, pixels, rules, out)) {
        return 1;
    }
    if (!choose_lattice_palette(work->srgb, work->linear, pixels, rules, 0, out)) {
        return 0;
    }
    if (method == DITHER_NONE) {
        return 1;
    }
    double cost = 0.0;
    if (!refine_lattice_palette(work, rules, out, &cost, style)) {
        return 0;
    }
    if (rules->entries <= FEW_ENTRIES && !try_extremes(work, rules, out, &cost, style)) {
        return 0;
    }
    if (out->entries == rules->entries) {
        return 1;
    }
    ShownPalette partnered;
    std::memset(&partnered, 0, sizeof partnered);
    double partnered_cost = 0.0;
    DiffusionStyle partnered_style = DIFFUSE_LINEAR;
    if (!choose_lattice_palette(work->srgb, work->linear, pixels, rules, 1, &partnered) ||
        !refine_lattice_palette(work, rules, &partnered, &partnered_cost, &partnered_style)) {
        return 0;
    }
    if (partnered_cost < cost) {
        *out = partnered;
        *style = partnered_style;
    }
    return 1;
}

// The palette, and the style its diffusion takes.
int choose_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out,
                   DiffusionStyle* style) {
    if (rules->freedom == COLOURS_FIXED_SETS) {
        return choose_fixed_palette(work, rules, method, out, style);
    }
    *style = DIFFUSE_LINEAR;
    if (!choose_free_palette(work, rules, method, out, style)) {
        return 0;
    }
    sort_darkest_first(out);
    lattice_header(rules, out);
    return 1;
}

// A monochrome monitor shows light alone: the picture becomes its luminance.
void keep_luminance(WorkPicture* work) {
    const long pixels = static_cast<long>(work->width) * work->height;
    for (long i = 0; i < pixels; ++i) {
        float* p = work->linear + 3 * i;
        const float y = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        p[0] = p[1] = p[2] = y;
        work->srgb[3 * i] = work->srgb[3 * i + 1] = work->srgb[3 * i + 2] = linear_to_srgb(y);
    }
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
    indexed->palette_size = rules->has_trailer                                         ? MAX_MODE_ENTRIES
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
    if (predicted_screen_out != nullptr) {
        *predicted_screen_out = nullptr;
    }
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
    if (rules.greys_only) {
        keep_luminance(&work);
    }
    ShownPalette palette;
    auto* indices = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(work.width) * work.height));
    DiffusionStyle style = DIFFUSE_LINEAR;
    int result = indices != nullptr && choose_palette(&work, &rules, method, &palette, &style);
    if (result) {
        // A picture of colours the palette shows keeps them, with no dither.
        const long pixels = static_cast<long>(work.width) * work.height;
        if (!palette_shows_picture(work.srgb, pixels, &palette, indices)) {
            DitherPalette dither_palette;
            shown_dither_palette(&palette, method == DITHER_DIFFUSION ? style : usual_style(&rules, &palette),
                                 &dither_palette);
            result = dither_picture(work.linear, work.width, work.height, &dither_palette, method, indices, nullptr);
        }
    }
    if (result) {
        *indexed_out = make_indexed(&work, &rules, &palette, indices);
        Picture* screen = predicted_screen_out == nullptr ? nullptr : make_screen(&work, &rules, &palette, indices);
        make_layout(&rules, &palette, layout_out);
        if (*indexed_out == nullptr || (predicted_screen_out != nullptr && screen == nullptr)) {
            picture_free(*indexed_out);
            picture_free(screen);
            *indexed_out = nullptr;
            screen = nullptr;
            result = 0;
        }
        if (predicted_screen_out != nullptr) {
            *predicted_screen_out = screen;
        }
    }
    heap_free(indices);
    free_work(&work);
    return result;
}
