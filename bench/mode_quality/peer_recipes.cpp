/*
 * Makes rival versions of a reference picture with outside tools and hands each one to the
 * caller's visitor. run_peer_recipes branches on the rules: fixed_sets works through the palettes
 * the display can select, while lattice lets the tools choose colours and snaps them to the
 * adapter's levels. Both write a palette to scratch files and call remap_to, which runs
 * ImageMagick, reads the output and returns the visitor's score. The scratch files share one stem
 * and are overwritten by the next palette, so write_palette must run before the remaps that use
 * it. A tool that fails drops its own recipes and the rest go on.
 */
#include "mode_quality/peer_recipes.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace pcximg;

namespace {

const std::string CONVERT = "/usr/bin/convert";
// Debian's python3, whose Pillow the oracle packages install, whatever
// python3 comes first on the PATH.
const std::string PYTHON = "/usr/bin/python3";

// Searches the adapter's levels from the first; on a tie the earlier one stays. With levels 0, 85,
// 170 and 255, a value of 100 is 15 from 85 and 70 from 170, so it gives 85.
uint8_t nearest_level(const ModeColours& rules, int value) {
    int best = 0;
    for (int i = 1; i < rules.level_count; ++i) {
        if (std::abs(rules.levels[i] - value) < std::abs(rules.levels[best] - value)) {
            best = i;
        }
    }
    return rules.levels[best];
}

// Packs each pixel into one number, red highest, then sorts and drops repeats. The result is
// therefore ordered by red, green and blue, whatever the order of the pixels, which lets
// fixed_sets compare two palettes entry by entry.
std::vector<Rgb8> unique_colours(const Image& image) {
    std::vector<uint32_t> keys;
    keys.reserve(image.rgb.size() / 3);
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        keys.push_back((uint32_t{image.rgb[i]} << 16) | (uint32_t{image.rgb[i + 1]} << 8) | image.rgb[i + 2]);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<Rgb8> colours;
    for (const uint32_t key : keys) {
        colours.push_back({static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)});
    }
    return colours;
}

// The colours as a picture one pixel high.
Image palette_image(const std::vector<Rgb8>& colours) {
    Image image{static_cast<int>(colours.size()), 1, {}};
    for (const Rgb8& c : colours) {
        image.rgb.insert(image.rgb.end(), {c.red, c.green, c.blue});
    }
    return image;
}

// Leaves two files for remap_to, STEM-pal.png in sRGB and STEM-pal.miff in linear light. Each call
// replaces those of the palette before.
void write_palette(const std::string& stem, const std::vector<Rgb8>& colours) {
    write_png(stem + "-pal.png", palette_image(colours));
    // -remap takes the palette's numbers as they are: for a remap in linear
    // light the palette must be in linear light too (MIFF keeps that).
    run(CONVERT + " " + stem + "-pal.png -colorspace RGB " + stem + "-pal.miff");
}

// Levels a channel for ImageMagick's ordered dither, about as many colours
// as the palette has (the 16 PC colours lie on the EGA's four levels).
int ordered_levels(const ModeColours& rules) {
    if (rules.freedom == COLOURS_FIXED_SETS || rules.level_count == 4) {
        return 4;
    }
    // The cube root spreads the entries over three channels: 256 entries give 6.35, so 6 levels,
    // and 16 give 2.52, so 3. Two entries would round to 1, and the lower bound lifts that to 2.
    return std::max(2, static_cast<int>(std::lround(std::cbrt(static_cast<double>(rules.entries)))));
}

// One way to map the reference onto a given palette. `linear` must agree with `before`: it makes
// remap_to take the linear palette file and convert the result back to sRGB.
struct Remap {
    const char* name;
    std::string before; // options before -remap
    bool linear;
};

// The order matters: callers take entry 0, Floyd-Steinberg in linear light, as the recipe that
// ranks the fixed sets and that remaps the tools' palettes.
std::vector<Remap> remaps(const ModeColours& rules) {
    return {
        {"fs-linear", "-colorspace RGB -dither FloydSteinberg", true},
        {"fs", "-dither FloydSteinberg", false},
        {"riemersma-linear", "-colorspace RGB -dither Riemersma", true},
        {"riemersma", "-dither Riemersma", false},
        {"ordered-8x8", "-ordered-dither o8x8," + std::to_string(ordered_levels(rules)) + " +dither", false},
    };
}

// Needs the palette files that write_palette left under the same stem. Returns the visitor's
// score, or -1 when the command fails or its output can't be read; the visitor isn't called then.
double remap_to(const std::string& reference, const std::string& stem, const Remap& remap, const ResultPalette& palette,
                const std::string& label, const PeerVisit& visit) {
    const std::string out = stem + "-out.png";
    const std::string command = CONVERT + " " + reference + " " + remap.before + " -remap " + stem +
                                (remap.linear ? "-pal.miff -colorspace sRGB " : "-pal.png ") + out;
    PeerResult result{label + ", " + remap.name, {}, palette};
    if (run(command) != 0 || !read_png(out, &result.image)) {
        return -1.0;
    }
    return visit(result);
}

// Every remap onto one palette.
void all_remaps(const ModeColours& rules, const std::string& reference, const std::string& stem,
                const ResultPalette& palette, const std::string& label, const PeerVisit& visit) {
    write_palette(stem, palette.colours);
    for (const Remap& remap : remaps(rules)) {
        remap_to(reference, stem, remap, palette, label, visit);
    }
}

// Works in two passes. The first gives each distinct set the linear Floyd-Steinberg remap and
// keeps its score; the second gives the best sets the remaining recipes.
void fixed_sets(const ModeColours& rules, const std::string& reference, const std::string& stem, int full_sets,
                const PeerVisit& visit) {
    const std::vector<Remap> all = remaps(rules);
    std::vector<std::pair<double, int>> ranked;
    std::vector<std::vector<Rgb8>> seen;
    for (int set = 0; set < rules.set_count; ++set) {
        ShownPalette shown;
        fixed_palette(&rules, set, &shown);
        ResultPalette palette{set, std::vector<Rgb8>(shown.colours, shown.colours + shown.entries)};
        // Sets are compared by their sorted distinct colours, so two that hold the same colours in
        // another order count as one, and the set with the lower number stands for both.
        const std::vector<Rgb8> sorted = unique_colours(palette_image(palette.colours));
        const bool repeated = std::any_of(seen.begin(), seen.end(), [&](const std::vector<Rgb8>& other) {
            return other.size() == sorted.size() && std::equal(other.begin(), other.end(), sorted.begin(),
                                                               [](Rgb8 a, Rgb8 b) { return same_colour(a, b); });
        });
        if (repeated) {
            continue;
        }
        seen.push_back(sorted);
        write_palette(stem, palette.colours);
        const double score = remap_to(reference, stem, all[0], palette, "set " + std::to_string(set), visit);
        // A negative score means the result could not be made or shown, so the set is left out of
        // the ranking and gets no second pass.
        if (score >= 0.0) {
            ranked.emplace_back(score, set);
        }
    }
    // Pairs sort by score first and set number second: the lowest difference leads, and equal
    // scores keep the lower set ahead.
    std::sort(ranked.begin(), ranked.end());
    // With full_sets at 0 or below every ranked set is kept; otherwise the count is capped by the
    // number ranked, so 8 asked of 5 gives 5.
    const size_t keep = full_sets <= 0 ? ranked.size() : std::min(ranked.size(), static_cast<size_t>(full_sets));
    for (size_t i = 0; i < keep; ++i) {
        const int set = ranked[i].second;
        ShownPalette shown;
        fixed_palette(&rules, set, &shown);
        const ResultPalette palette{set, std::vector<Rgb8>(shown.colours, shown.colours + shown.entries)};
        // The scratch files still hold the last palette written, by the first pass or by the
        // previous round, so this set's palette has to be written again.
        write_palette(stem, palette.colours);
        // Starts at 1 because recipe 0 was already visited for this set in the first pass.
        for (size_t r = 1; r < all.size(); ++r) {
            remap_to(reference, stem, all[r], palette, "set " + std::to_string(set), visit);
        }
    }
}

// A palette read from a tool's output, snapped; empty when unreadable.
ResultPalette snapped_palette(const ModeColours& rules, const std::string& png) {
    Image image;
    if (!read_png(png, &image)) {
        return {};
    }
    // Snapping can bring several colours to the same level, so repeats are removed after it and
    // the palette may end up smaller than the tool made it.
    snap_to_lattice(rules, &image);
    return {-1, unique_colours(image)};
}

// A tool's own result, snapped, as a peer; its palette back for a remap.
ResultPalette direct(const ModeColours& rules, const std::string& png, const std::string& label,
                     const PeerVisit& visit) {
    // The visitor sees the snapped picture with the palette of exactly the colours left in it. An
    // unreadable file visits nothing and gives back an empty palette, which the caller tests for.
    PeerResult result{label + ", snapped", {}, {}};
    if (!read_png(png, &result.image)) {
        return {};
    }
    snap_to_lattice(rules, &result.image);
    result.palette = {-1, unique_colours(result.image)};
    visit(result);
    return result.palette;
}

// Takes the picture, the number of colours and an output prefix, and saves PREFIX-METHOD.png for
// each method. libimagequant is tried only where Pillow was built with it, so its file may be
// absent although the script succeeds.
const char* const PILLOW_SCRIPT =
    "import sys\n"
    "from PIL import Image, features\n"
    "picture = Image.open(sys.argv[1]).convert('RGB')\n"
    "methods = [('mediancut', Image.Quantize.MEDIANCUT), ('maxcoverage', Image.Quantize.MAXCOVERAGE)]\n"
    "if features.check('libimagequant'):\n"
    "    methods.append(('libimagequant', Image.Quantize.LIBIMAGEQUANT))\n"
    "for name, method in methods:\n"
    "    picture.quantize(colors=int(sys.argv[2]), method=method).convert('RGB').save(sys.argv[3] + '-' + name + "
    "'.png')\n";

// Tries colours chosen by the tools, each brought to the adapter's levels before it is judged.
// ImageMagick's undithered palettes get every remap; the palettes of pngquant and Pillow get the
// first one only.
void lattice(const ModeColours& rules, const std::string& reference, const std::string& stem, const PeerVisit& visit) {
    const std::string n = std::to_string(rules.entries);
    const std::string out = stem + "-tool.png";
    const std::vector<Remap> all = remaps(rules);
    struct Chosen {
        std::string command;
        std::string label;
    };
    // ImageMagick's own palettes, chosen in sRGB and in linear light, with every remap.
    const Chosen chosen[] = {
        {CONVERT + " " + reference + " +dither -colors " + n + " -unique-colors " + out, "-colors " + n},
        {CONVERT + " " + reference + " -colorspace RGB +dither -colors " + n + " -colorspace sRGB -unique-colors " +
             out,
         "-colors " + n + " in linear light"},
    };
    // The commands end in -unique-colors, so the output is a small picture of the palette and not
    // of the reference; that is why it goes through snapped_palette and not direct.
    for (const Chosen& c : chosen) {
        if (run(c.command) == 0) {
            const ResultPalette palette = snapped_palette(rules, out);
            if (!palette.colours.empty()) {
                all_remaps(rules, reference, stem, palette, c.label + " snapped", visit);
            }
        }
    }
    // ImageMagick's quantizer with its own dither, in sRGB and linear light.
    const Chosen own[] = {
        {CONVERT + " " + reference + " -dither FloydSteinberg -colors " + n + " " + out, "-colors " + n},
        {CONVERT + " " + reference + " -colorspace RGB -dither FloydSteinberg -colors " + n + " -colorspace sRGB " +
             out,
         "-colors " + n + " in linear light"},
    };
    for (const Chosen& c : own) {
        if (run(c.command) == 0) {
            direct(rules, out, c.label, visit);
        }
    }
    // pngquant (its own dither and without) and Pillow's quantizers: their
    // results snapped, and their palettes remapped in linear light.
    std::vector<std::pair<std::string, std::string>> tools;
    // pngquant accepts no fewer than 2 colours.
    if (rules.entries >= 2) {
        // The option carries its own trailing space, so the empty choice leaves both the command
        // and the label well formed.
        for (const char* nofs : {"", "--nofs "}) {
            const std::string png = stem + "-pngquant" + (*nofs != 0 ? "-nofs" : "") + ".png";
            if (run("pngquant --force " + std::string(nofs) + "--output " + png + " " + n + " " + reference) == 0) {
                tools.emplace_back(png, std::string("pngquant ") + nofs + n);
            }
        }
    }
    const std::string script = stem + "-pillow.py";
    std::FILE* file = std::fopen(script.c_str(), "w");
    const bool written = file != nullptr && std::fputs(PILLOW_SCRIPT, file) >= 0;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (written && run(PYTHON + " " + script + " " + reference + " " + n + " " + stem + "-pillow") == 0) {
        for (const char* method : {"mediancut", "maxcoverage", "libimagequant"}) {
            const std::string png = stem + "-pillow-" + method + ".png";
            // Picks up whichever methods left a file, since the script may skip one without
            // failing.
            if (access(png.c_str(), R_OK) == 0) {
                tools.emplace_back(png, std::string("Pillow quantize ") + method);
            }
        }
    }
    // Two visits for each tool: its own picture snapped, then the reference remapped onto the
    // palette of that snapped picture.
    for (const auto& [png, label] : tools) {
        const ResultPalette palette = direct(rules, png, label, visit);
        if (!palette.colours.empty()) {
            write_palette(stem, palette.colours);
            remap_to(reference, stem, all[0], palette, label + " palette snapped", visit);
        }
    }
    // On a monochrome adapter the levels themselves make a ready palette, with red, green and blue
    // equal in each entry, so no tool has to choose one.
    if (rules.greys_only) {
        ResultPalette greys;
        for (int i = 0; i < rules.level_count; ++i) {
            greys.colours.push_back({rules.levels[i], rules.levels[i], rules.levels[i]});
        }
        all_remaps(rules, reference, stem, greys, "the grey levels", visit);
        // The monochrome monitor shows light alone: the picture made grey first.
        const std::string grey = stem + "-grey.png";
        // Here the remaps start from the grey picture and not from the reference; if the
        // conversion fails, just this group is left out.
        if (run(CONVERT + " " + reference + " -grayscale Rec709Luma " + grey) == 0) {
            all_remaps(rules, grey, stem, greys, "the grey picture to the grey levels", visit);
        }
    }
}

} // namespace

void snap_to_lattice(const ModeColours& rules, Image* image) {
    for (size_t i = 0; i + 2 < image->rgb.size(); i += 3) {
        uint8_t* p = &image->rgb[i];
        if (rules.greys_only) {
            // The weights add up to 10000, so white stays 255. Pure red gives 2126 * 255 / 10000 =
            // 54 after truncation, and that value is then snapped. The luma is taken before the
            // channels are overwritten.
            const int luma = (2126 * p[0] + 7152 * p[1] + 722 * p[2]) / 10000;
            p[0] = p[1] = p[2] = nearest_level(rules, luma);
        } else {
            for (int c = 0; c < 3; ++c) {
                p[c] = nearest_level(rules, p[c]);
            }
        }
    }
}

// full_sets matters only for the fixed sets. Scores steer the choice there alone; the lattice
// recipes ignore what the visitor returns.
void run_peer_recipes(const ModeColours& rules, const std::string& reference_png, const std::string& stem,
                      int full_sets, const PeerVisit& visit) {
    if (rules.freedom == COLOURS_FIXED_SETS) {
        fixed_sets(rules, reference_png, stem, full_sets, visit);
    } else {
        lattice(rules, reference_png, stem, visit);
    }
}
