// Palettes read from the files that paint programs, game tools and DOS
// games keep them in, recognised by their content: a PCX file (the colours
// its pixel values stand for: the 256-colour trailer or the header palette),
// a PNG file (an indexed one's palette in order, else its colours in the
// order they first appear), JASC-PAL text, a GIMP palette, a Microsoft RIFF
// palette, and raw VGA palettes: 768 bytes of 256 triples (6-bit when no
// byte exceeds 63) or 772 bytes of an Adobe colour table with its count.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int PALETTE_MOST_COLOURS = 256;

struct PaletteFile {
    int entries;                           // 1 to 256
    uint8_t rgb[PALETTE_MOST_COLOURS * 3]; // 8-bit triples
};

// 1 and the palette, or 0 with the reason in `reason` (a damaged or
// unknown file, too many colours, a failed read).
int read_palette_file(const char* path, PaletteFile* out, char* reason, size_t reason_size);
