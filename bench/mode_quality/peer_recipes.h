// The recipes a careful user of ImageMagick, pngquant or Pillow would try
// for a mode, each result brought to what the adapter can show: remaps onto
// every palette the display can select, or onto palettes those tools choose
// snapped to the adapter's levels; Floyd-Steinberg and Riemersma diffusion
// in sRGB and in linear light, an ordered dither, and the tools' own
// quantizers.
#pragma once

#include <functional>
#include <string>

#include "mode_quality/bench_image.h"
#include "mode_quality/mode_file.h"
#include "pcximg/convert/mode_colours.h"

struct PeerResult {
    std::string recipe;
    Image image; // at the reference's size, colours of `palette` (give or take rounding)
    ResultPalette palette;
};

// Measures one result: its difference from the reference (lower better), or
// a negative number when it could not be shown.
using PeerVisit = std::function<double(const PeerResult&)>;

// Runs the recipes on the reference (REFERENCE_PNG, of the rules' screen
// size), scratch files named STEM-*, and hands each result to `visit`. Of
// the selectable palettes all are tried with Floyd-Steinberg in linear
// light; the `full_sets` best of them by that (every one when 0) get the
// other recipes too.
void run_peer_recipes(const pcximg::ModeColours& rules, const std::string& reference_png, const std::string& stem,
                      int full_sets, const PeerVisit& visit);

// Every colour at its nearest level of the adapter (greys by their luma on
// a monochrome monitor).
void snap_to_lattice(const pcximg::ModeColours& rules, Image* image);
