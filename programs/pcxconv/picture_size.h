// How many pixels a picture will have, told by its header alone: what a
// batch's worker reserves memory for before the picture is decoded.
#pragma once

#include "programs/pcxconv/input_file.h"

// The pixels of the picture (a DCX file: of its largest page), as its
// header states them; 0 when the header says nothing readable (the reader
// then refuses the file at its start).
long long picture_pixels(const InputFile* input);
// The memory a conversion of that many pixels takes at its peak, with room
// for a reader's own copy of the pixels.
long long conversion_bytes(long long pixels);
