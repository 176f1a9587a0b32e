// The picture of an open input, whatever its format, within the pixel
// budget, and the words for why a PCX file could not be read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcximg/picture/picture.h"
#include "programs/pcxconv/input_file.h"

// What went wrong, in `space` when the header's values are part of it.
const char* load_problem_text(const pcximg::LoadReport* report, char* space, size_t size);

// Page `page` (0-based) of a DCX input, or the picture of any other input
// (`page` ignored), as its reader gives it, refused past `max_pixels`; for
// a PCX or DCX input also what its load read past in *report (when not
// null). Null with the reason in `reason` ("page N: ..." for a DCX page).
// A picture that will be shrunk anyway may come smaller, down to
// least_width x least_height (picture_limits.h); 0 for the whole size.
pcximg::Picture* load_input_picture(const InputFile* input, int32_t page, int64_t max_pixels,
                                    pcximg::LoadReport* report, char* reason, size_t size, int32_t least_width = 0,
                                    int32_t least_height = 0);
