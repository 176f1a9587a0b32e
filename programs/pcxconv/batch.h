// pcxconv -o DIR INPUT...: every input converted into the folder, several
// at a time in worker processes, with one progress line on a terminal.
#pragma once

#include "programs/pcxconv/options.h"

// 1 when every input was converted; each failure has been printed.
int convert_batch(const Options* options);
