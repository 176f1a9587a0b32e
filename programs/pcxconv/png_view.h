// PNG outputs as --scale and --aspect ask: the picture enlarged, or in the
// shape a 4:3 monitor showed it.
#pragma once

#include "dos/dos_file.h"
#include "pcximg/picture/picture.h"
#include "programs/pcxconv/options.h"

// Writes the picture, resized as the options ask, as a PNG into the stream
// of `output`. 1, or 0 with the message ("ERROR: ...") in `message`, or
// with errno set and `message` empty when the write failed.
int write_png_view(const Options* options, const pcximg::Picture* picture, pcximg::dos::FileStream* stream,
                   const char* output, char* message);
