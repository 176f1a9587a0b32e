// The conversion for a mode: the picture becomes linear light at the size it
// takes on the screen, gets a palette (the best of the sets the display can
// select, judged by dithering a trial and comparing it blurred with the
// original, or colours chosen freely inside the lattice), and is dithered.
#include "pcximg/convert/mode_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/palette_choice.h"
#include "pcximg/convert/palette_entries.h"
#include "pcximg/convert/palette_trial.h"
#include "pcximg/convert/shown_colours.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int HEADER_ENTRIES = 16;
constexpr int FEW_ENTRIES = 4; // palettes this small also try the picture's extreme colours
constexpr int EGA_LEVELS = 4;  // lattices of more levels than this are the DAC's
constexpr int GREY_SPREAD = 2; // components of a grey pixel within this of each other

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
        !refine_lattice_palette(work, rules, nullptr, &extremes, &extremes_cost, &extremes_style)) {
        return 0;
    }
    if (extremes_cost < *cost) {
        *out = extremes;
        *cost = extremes_cost;
        *style = extremes_style;
    }
    return 1;
}

// A palette that holds the picture's flat colours (flat_colours) as they
// are, refined, in place of `out` when its trial comes out closer: it keeps
// a drawing's black and its flat areas exact, where the usual choice may
// blend them with their edges into other colours.
int try_flat_colours(const WorkPicture* work, const ModeColours* rules, const HeldColours* flat, ShownPalette* out,
                     double* cost, DiffusionStyle* style) {
    const long pixels = static_cast<long>(work->width) * work->height;
    if (flat->count == 0) {
        return 1;
    }
    ShownPalette held;
    std::memset(&held, 0, sizeof held);
    double held_cost = 0.0;
    DiffusionStyle held_style = DIFFUSE_LINEAR;
    if (!choose_lattice_palette(work->srgb, work->linear, pixels, rules, flat, 0, &held) ||
        !refine_lattice_palette(work, rules, flat, &held, &held_cost, &held_style)) {
        return 0;
    }
    // Judged by the measure the styles are chosen by: the refining's own
    // prefers blends of the edges to exact flat colours too often (measured).
    bool closer = false;
    if (!second_palette_closer(work, out, *style, &held, held_style, &closer)) {
        return 0;
    }
    if (closer) {
        *out = held;
        *cost = held_cost;
        *style = held_style;
    }
    return 1;
}

// A free palette: the picture's own colours when the lattice shows them all
// in few enough entries; else k-means colours, also the same holding the
// picture's flat colours, and for a picture of few colours also the same
// with dither partners; with a dither, each refined by trials and the best
// kept.
int choose_free_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out,
                        DiffusionStyle* style) {
    const long pixels = static_cast<long>(work->width) * work->height;
    std::memset(out, 0, sizeof *out);
    if (lattice_colours_showing(work->srgb, pixels, rules, out)) {
        return 1;
    }
    if (!choose_lattice_palette(work->srgb, work->linear, pixels, rules, nullptr, 0, out)) {
        return 0;
    }
    if (method == DitherMethod::NONE) {
        return 1;
    }
    double cost = 0.0;
    HeldColours flat{};
    if (!refine_lattice_palette(work, rules, nullptr, out, &cost, style) ||
        !flat_colours(work->srgb, pixels, rules, &flat) || !try_flat_colours(work, rules, &flat, out, &cost, style)) {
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
    if (!choose_lattice_palette(work->srgb, work->linear, pixels, rules, &flat, 1, &partnered) ||
        !refine_lattice_palette(work, rules, &flat, &partnered, &partnered_cost, &partnered_style)) {
        return 0;
    }
    if (partnered_cost < cost) {
        *out = partnered;
        *style = partnered_style;
    }
    return 1;
}

// Whether every pixel is a neutral grey (its components within
// GREY_SPREAD of each other).
bool grey_picture(const WorkPicture* work) {
    const long pixels = static_cast<long>(work->width) * work->height;
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = work->srgb + 3 * i;
        if (std::abs(p[0] - p[1]) > GREY_SPREAD || std::abs(p[1] - p[2]) > GREY_SPREAD) {
            return false;
        }
    }
    return true;
}

// The palette, and the style its diffusion takes. A grey picture on the
// DAC gets greys alone: entries of a tint, mixed to its greys, speckle them
// with colour. (Palettes of a few entries keep their polish along the
// whole lattice.)
int choose_palette(const WorkPicture* work, const ModeColours* rules, DitherMethod method, ShownPalette* out,
                   DiffusionStyle* style) {
    if (rules->freedom == COLOURS_FIXED_SETS) {
        return choose_fixed_palette(work, rules, method, out, style);
    }
    *style = DIFFUSE_LINEAR;
    ModeColours greys = *rules;
    greys.greys_only =
        rules->greys_only || (rules->level_count > EGA_LEVELS && rules->entries > FEW_ENTRIES && grey_picture(work));
    if (!choose_free_palette(work, &greys, method, out, style)) {
        return 0;
    }
    sort_darkest_first(out);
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
    Picture* indexed = picture_create(work->width, work->height, PixelFormat::INDEXED);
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

void put_colour(uint8_t* p, Rgb8 colour) {
    p[0] = colour.red;
    p[1] = colour.green;
    p[2] = colour.blue;
}

// The screen outside the picture in entry 0's colour, and the picture's
// pixels over it: a small picture costs little more than clearing the screen.
Picture* make_screen(const WorkPicture* work, const ModeColours* rules, const ShownPalette* palette,
                     const uint8_t* indices) {
    Picture* screen = picture_create(rules->width, rules->height, PixelFormat::RGB);
    if (screen == nullptr) {
        return nullptr;
    }
    const long pixels = static_cast<long>(rules->width) * rules->height;
    put_colour(screen->pixels, palette->colours[0]);
    for (long done = 1; done < pixels;) {
        const long copied = std::min(done, pixels - done);
        std::memcpy(screen->pixels + 3 * done, screen->pixels, 3 * static_cast<size_t>(copied));
        done += copied;
    }
    const int width = std::min(work->width, rules->width);
    const int height = std::min(work->height, rules->height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int entry = indices[static_cast<long>(y) * work->width + x];
            put_colour(screen->pixels + 3 * (static_cast<long>(y) * rules->width + x), palette->colours[entry]);
        }
    }
    return screen;
}

bool valid_method(DitherMethod dither) {
    return dither == DitherMethod::DIFFUSION || dither == DitherMethod::ORDERED || dither == DitherMethod::NONE;
}

// The entry indices of the part of the screen the file holds: the dither of
// the work picture, its see-through pixels on `clear_entry`, and with
// FIT_CONTAIN centred on the band; its size through `placed`. Null when
// memory runs out.
uint8_t* placed_indices(const WorkPicture* work, const ModeColours* rules, const ModeConversion* how,
                        const ShownPalette* palette, DiffusionStyle style, int clear_entry, const uint8_t* clear,
                        WorkPicture* placed) {
    const long pixels = static_cast<long>(work->width) * work->height;
    auto* indices = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(pixels)));
    if (indices == nullptr || !dither_without(work, rules, palette, how->dither, style, clear_entry, indices)) {
        heap_free(indices);
        return nullptr;
    }
    for (long i = 0; clear != nullptr && i < pixels; ++i) {
        if (clear[i]) {
            indices[i] = static_cast<uint8_t>(clear_entry);
        }
    }
    *placed = WorkPicture{work->width, work->height, nullptr, nullptr};
    if (how->fit != FIT_CONTAIN || (work->width == rules->width && work->height == rules->height)) {
        return indices;
    }
    auto* screen = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(rules->width) * rules->height));
    if (screen != nullptr) {
        const int band = how->has_background ? nearest_entry(palette, how->background, clear_entry)
                                             : black_or_darkest_entry(palette, clear_entry);
        place_centred(indices, work->width, work->height, rules, static_cast<uint8_t>(band), screen);
        *placed = WorkPicture{rules->width, rules->height, nullptr, nullptr};
    }
    heap_free(indices);
    return screen;
}

// The band around a fitted picture in its own colour (black, or the
// background's): a full palette of more than four entries holding other
// colours is chosen again with an entry to spare for it, unless it shows the
// picture exactly. Smaller palettes keep every entry for the picture.
int keep_band_colour(const WorkPicture* work, const ModeColours* rules, const ModeConversion* how,
                     ShownPalette* palette, DiffusionStyle* style) {
    const Rgb8 wanted = how->has_background ? how->background : Rgb8{0, 0, 0};
    const int clear_entry = how->has_transparent ? entry_of_value(rules, palette, how->transparent) : -1;
    const long pixels = static_cast<long>(work->width) * work->height;
    if (rules->freedom == COLOURS_LATTICE && rules->entries > FEW_ENTRIES && palette->entries >= rules->entries &&
        !holds_band_colour(rules, palette, wanted, clear_entry) &&
        !palette_shows_picture(work->srgb, pixels, palette, nullptr) &&
        !choose_mode_palette(work, rules, how, 1, palette, style)) {
        return 0;
    }
    add_band_colour(rules, palette, wanted,
                    how->has_transparent ? entry_of_value(rules, palette, how->transparent) : -1);
    return 1;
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
    LinearTable table;
    make_linear_table(&table);
    WorkPicture work{};
    uint8_t* clear = nullptr;
    if (!make_work_picture(picture, &rules, how->fit, table, &work, how->has_transparent ? &clear : nullptr)) {
        return 0;
    }
    if (rules.greys_only) {
        keep_luminance(&work);
    }
    ShownPalette palette;
    int result = 1;
    DiffusionStyle style = DIFFUSE_LINEAR;
    if (how->palette != nullptr) {
        palette = how->palette->shown;
        style = usual_style(&rules, &palette);
    } else {
        result = choose_mode_palette(&work, &rules, how, 0, &palette, &style);
        if (result && how->fit == FIT_CONTAIN && (work.width < rules.width || work.height < rules.height)) {
            result = keep_band_colour(&work, &rules, how, &palette, &style);
        }
    }
    const int clear_entry = how->has_transparent ? entry_of_value(&rules, &palette, how->transparent) : -1;
    if (how->has_transparent && (clear_entry < 0 || palette.entries < 2)) {
        result = 0;
    }
    WorkPicture placed{};
    uint8_t* indices =
        result ? placed_indices(&work, &rules, how, &palette, style, clear_entry, clear, &placed) : nullptr;
    if (indices != nullptr) {
        *indexed_out = make_indexed(&placed, &rules, &palette, indices);
        if (*indexed_out != nullptr && how->palette != nullptr) {
            for (int k = 0; k < palette.entries; ++k) {
                std::memcpy((*indexed_out)->palette + 3 * rules.pixel_values[k], how->palette->file_colours + 3 * k, 3);
            }
        }
        Picture* screen = predicted_screen_out == nullptr ? nullptr : make_screen(&placed, &rules, &palette, indices);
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
    } else {
        result = 0;
    }
    heap_free(indices);
    heap_free(clear);
    free_work(&work);
    return result;
}

int choose_mode_palette(const WorkPicture* work, const ModeColours* rules, const ModeConversion* how, int spare,
                        ShownPalette* out, DiffusionStyle* style) {
    const auto method = how->dither;
    DiffusionStyle chosen = DIFFUSE_LINEAR;
    int ok = 0;
    if ((!how->has_transparent && spare == 0) || rules->freedom != COLOURS_LATTICE) {
        ok = choose_palette(work, rules, method, out, &chosen);
    } else {
        ModeColours fewer = *rules;
        fewer.entries = rules->entries - spare - (how->has_transparent ? 1 : 0);
        ok = fewer.entries >= 1 && choose_palette(work, &fewer, method, out, &chosen);
        for (int k = 0; ok && k < rules->entries; ++k) {
            if (rules->pixel_values[k] == how->transparent) {
                reserve_entry(rules, out, k);
                break;
            }
        }
    }
    // Only a diffusion takes the style a trial found.
    *style = method == DitherMethod::DIFFUSION ? chosen : usual_style(rules, out);
    return ok;
}

} // namespace pcximg
