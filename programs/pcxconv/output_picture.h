// One picture written as one output, in the format asked for.
#pragma once

#include "dos/dos_file.h"
#include "pcximg/picture/picture.h"
#include "programs/pcxconv/options.h"

// Writes the picture into the stream of `output` as `format` (OUTPUT_PNG or
// OUTPUT_PCX). Without --mode: the picture itself, as a PNG (resized as
// --scale and --aspect ask) or the PCX file that holds its colours exactly.
// With --mode: the PCX file for the mode, or as a PNG the screen the mode
// will show from that file (the prediction, at the mode's size). 1, or 0
// with the message ("ERROR: ...") in `message`.
int write_picture(const Options* options, const pcximg::Picture* picture, OutputFormat format,
                  pcximg::dos::FileStream* stream, const char* output, char* message);
// Opens `output` (output_target.h), writes the picture and closes it: the
// name keeps what it held unless all of it was written. 1, or 0 with the
// message added after what `message` holds (the input's warnings).
int save_picture(const Options* options, const pcximg::Picture* picture, OutputFormat format, const char* output,
                 char* message);
