// PNG outputs as --scale and --aspect ask: the picture enlarged, or in the
// shape a 4:3 monitor showed it.
#pragma once

#include "pcximg/picture.h"
#include "programs/pcxconv/options.h"

// Writes the picture, resized as the options ask, as the PNG `output`. 1,
// or 0 with the message ("ERROR: ...") in `message`.
int save_png_view(const Options* options, const Picture* picture, const char* output, char* message);
