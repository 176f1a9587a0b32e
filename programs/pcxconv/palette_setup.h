// The palette options made ready before any input is converted: the user's
// palette read and fitted to the mode, or one palette chosen over all the
// inputs; the transparent index checked; the palette written out.
#pragma once

#include "pcximg/picture/picture.h"
#include "programs/pcxconv/options.h"

// Reads --palette or chooses the --shared-palette, points
// options->conversion.palette at it and writes --palette-out for it. 1, or
// 0 with the failure printed. Entries moved to colours the adapter shows
// are named in a warning.
int prepare_palette(Options* options);

// Writes --palette-out from a converted file's picture (its palette_size
// entries). 1, or 0 with the message in `message`.
int write_chosen_palette(const Options* options, const pcximg::Picture* indexed, char* message);
