// Converting a picture into the PCX file that a video mode shows best on
// an adapter: the mode's file layout, a palette inside what the display path
// can make the adapter show, a dither, and the screen the display will then
// show.
#pragma once

#include <cstdint>

#include "pcximg/dither.h"
#include "pcximg/mode_colours.h"
#include "pcximg/picture.h"

struct ModeConversion {
    int16_t mode; // 4, 5, 6, 13-19
    int adapter;  // ADAPTER_VGA, ADAPTER_EGA or ADAPTER_CGA
    int dither;   // DITHER_DIFFUSION, DITHER_ORDERED or DITHER_NONE
    int fit;      // 1: scaled to fill the screen; 0: placed at the top-left corner and cut to the screen
};

// From an RGB, RGBA (composed over black) or indexed picture: the indexed
// picture and layout to write for the mode, and, unless predicted_screen_out
// is null, the screen (RGB at the mode's size) that the display shows from
// that file; the screen outside the picture shows pixel value 0. 1, or 0 for
// a mode the adapter lacks, a bad method or no memory (the outputs are then
// null).
int convert_for_mode(const Picture* picture, const ModeConversion* how, Picture** indexed_out,
                     PcxWriteLayout* layout_out, Picture** predicted_screen_out);
