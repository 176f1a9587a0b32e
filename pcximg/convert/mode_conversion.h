// Converting a picture into the PCX file that a video mode shows best on
// an adapter: the mode's file layout, a palette inside what the display path
// can make the adapter show, a dither, and the screen the display will then
// show.
#pragma once

#include <cstdint>

#include "pcximg/convert/dither.h"
#include "pcximg/convert/given_palette.h"
#include "pcximg/convert/mode_colours.h"
#include "pcximg/convert/palette_trial.h"
#include "pcximg/convert/picture_placement.h"
#include "pcximg/picture/picture.h"

namespace pcximg {

struct ModeConversion {
    int16_t mode;        // 4, 5, 6, 13-19
    AdapterKind adapter; // VGA, EGA or CGA
    DitherMethod dither;
    int fit; // FIT_NONE, FIT_CONTAIN or FIT_COVER (picture_placement.h)
    // Given with defaults, so that the four fields above alone still make a conversion.
    const GivenPalette* palette = nullptr; // null: chosen for the picture; else used as it is
    int has_transparent = 0; // 1: pixels at most half opaque take pixel value `transparent`, no other pixel does
    uint8_t transparent = 0;
    int has_background = 0; // FIT_CONTAIN: 1: the band shows the entry nearest `background`; 0: black, else darkest
    Rgb8 background = {0, 0, 0};
};

// From an RGB, RGBA (composed over black) or indexed picture: the indexed
// picture and layout to write for the mode, and, unless predicted_screen_out
// is null, the screen (RGB at the mode's size) that the display shows from
// that file; the screen outside the picture shows pixel value 0. 1, or 0 for
// a mode the adapter lacks, a bad method, a transparent value the palette
// lacks or no memory (the outputs are then null). With FIT_CONTAIN the file
// holds the whole screen: the picture centred on its band.
[[nodiscard]] int convert_for_mode(const Picture* picture, const ModeConversion* how, Picture** indexed_out,
                                   PcxWriteLayout* layout_out, Picture** predicted_screen_out);

// The palette the conversion chooses for a work picture (made by
// make_work_picture for `rules`, grey when the mode shows greys only), with
// the entry of how->transparent kept black and out of the choice, `spare`
// entries of a lattice palette left free for the caller, and the style its
// diffusion takes. 1, or 0 when memory runs out.
int choose_mode_palette(const WorkPicture* work, const ModeColours* rules, const ModeConversion* how, int spare,
                        ShownPalette* out, DiffusionStyle* style);

} // namespace pcximg
