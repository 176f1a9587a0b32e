// Any contestant's result as the PCX file a mode shows, and the screen that
// lumisk then shows on the emulated adapter.
#pragma once

#include <string>
#include <vector>

#include "mode_quality/bench_image.h"
#include "pcximg/convert/mode_colours.h"

// The palette a result was made with: one of the sets the display can
// select, or lattice colours (at most the mode's entries).
struct ResultPalette {
    int set = -1; // COLOURS_FIXED_SETS: the set; otherwise -1
    std::vector<pcximg::Rgb8> colours;
};

// The palette's colour nearest to each pixel becomes its pixel value; the
// file is written to STEM.pcx, shown by lumisk (in BIN) on the rules'
// adapter and its screen read back. 1, or 0 when the file cannot be made
// or shown, or the screen is not those colours.
bool show_as_mode_file(const pcximg::ModeColours& rules, const Image& result, const ResultPalette& palette,
                       const std::string& bin, const std::string& stem, Image* screen);

// Shows a PCX file already written for the mode. 1/0.
bool show_file(const pcximg::ModeColours& rules, const std::string& bin, const std::string& pcx,
               const std::string& screen_png, Image* screen);

const char* adapter_name(pcximg::AdapterKind adapter);
