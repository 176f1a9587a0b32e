// The text palette formats: JASC-PAL and GIMP palettes.
#pragma once

#include <cstddef>

#include "programs/pcxconv/palette_file.h"

// 1 when the bytes start as a JASC-PAL file ("JASC-PAL") or a GIMP palette
// ("GIMP Palette").
int is_jasc_palette(const char* text, size_t size);
int is_gimp_palette(const char* text, size_t size);
// Parses the whole text; 0 with a reason for anything malformed.
int parse_jasc_palette(const char* text, size_t size, PaletteFile* out, const char** reason);
int parse_gimp_palette(const char* text, size_t size, PaletteFile* out, const char** reason);
