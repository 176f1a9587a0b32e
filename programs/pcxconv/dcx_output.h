// Several pictures into one DCX file (pcxconv A.png B.pcx FAX.DCX out.dcx):
// every page of every input, in the order given, each a PCX page as the
// options make it.
#pragma once

#include "programs/pcxconv/options.h"

// Converts the inputs (the names before the last) into the DCX file named
// last. Nothing is written unless every page converted. 1, or 0 with the
// message in `message`.
int convert_to_dcx(const Options* options, char* message);
