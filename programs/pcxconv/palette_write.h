// Palettes written in the format the name asks for: by its extension
// (.pal JASC-PAL text, .gpl a GIMP palette, .act an Adobe colour table,
// .raw 768 bytes, .pcx or .png a swatch picture whose file carries the
// palette), or by a prefix that names the format (jasc:, riff:, gimp:, act:,
// raw:, pcx:, png:),
// as ImageMagick takes "png:out"; riff: is the way to a Microsoft RIFF
// palette, which also ends in .pal.
#pragma once

#include <cstdint>

#include "programs/pcxconv/palette_file.h"

enum PaletteFormat {
    PALETTE_UNKNOWN,
    PALETTE_JASC,
    PALETTE_RIFF,
    PALETTE_GIMP,
    PALETTE_ACT,
    PALETTE_RAW,
    PALETTE_PCX,
    PALETTE_PNG,
};

// The format `name` asks for, and through `path` the file's name without
// the prefix. PALETTE_UNKNOWN when neither says.
PaletteFormat palette_format_of(const char* name, const char** path);
// The formats for messages: ".pal (JASC-PAL), .gpl, .act, .raw, .pcx, .png, or riff:NAME".
extern const char* const PALETTE_FORMAT_NAMES;

// Writes the palette, replacing `path` in one step, or onto standard output,
// a device or a FIFO as an output picture is. 1, or 0 with errno set.
int write_palette_file(const char* path, PaletteFormat format, const PaletteFile* palette);
