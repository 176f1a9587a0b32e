// The picture of an open input, whatever its format, and the words for why
// a PCX file could not be read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcximg/picture.h"
#include "programs/pcxconv/input_file.h"

// The reason a message gives for a failed PCX load.
const char* load_problem_text(LoadProblem problem);

// Page `page` (0-based) of a DCX input, or the picture of any other input
// (`page` ignored), as its reader gives it. Null with the reason in `reason`.
Picture* load_input_picture(const InputFile* input, int32_t page, char* reason, size_t size);
