// Conversion of a picture into the PCX file that a video mode shows best.
#pragma once

#include <cstdint>

#include "pcximg/picture.h"

enum DitherKind { DITHER_DIFFUSION, DITHER_ORDERED, DITHER_NONE };

struct ModeConversion {
    int16_t mode;
    int adapter; // ADAPTER_VGA, ADAPTER_EGA or ADAPTER_CGA
    int dither;  // DitherKind
    int fit;     // 1: scaled to fill the screen as a 4:3 monitor shows it; 0: cut at the top-left
};

// From an RGB(A) picture to the indexed picture and layout to write for the
// mode, and the screen (RGB, the mode's size) that the display will show.
// 1/0.
int convert_for_mode(const Picture* rgb, const ModeConversion* how, Picture** indexed_out,
                     PcxWriteLayout* layout_out, Picture** predicted_screen_out);
// 1 when the adapter has the mode.
int adapter_has_mode(int adapter, int16_t mode);
