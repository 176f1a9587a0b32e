/*
 * Turns a palette in memory into a file of one of seven formats. palette_format_of splits the name
 * the user gave into a format and a path; write_palette_file then opens the path and hands the
 * stream to the writer for that format. Text, RIFF and table formats are written directly, while
 * the two picture formats go through a swatch built by make_swatch and the ordinary PCX and PNG
 * writers. The writers return 1 or 0 and leave the stream open, so closing or discarding it is
 * left to write_palette_file.
 */
#include "programs/pcxconv/palette_write.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_file.h"
#include "pcximg/picture/picture.h"
#include "programs/pcxconv/output_target.h"
#include "programs/pcxconv/png_file.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t RAW_SIZE = 768;
constexpr int LINE_SPACE = 64;
constexpr int GIMP_COLUMNS = 16;
constexpr int HEADER_COLOURS = 16;

struct Name {
    const char* word; // prefix before ':' or extension after '.'
    PaletteFormat format;
};

constexpr Name PREFIXES[] = {{"jasc", PALETTE_JASC}, {"riff", PALETTE_RIFF}, {"gimp", PALETTE_GIMP},
                             {"act", PALETTE_ACT},   {"raw", PALETTE_RAW},   {"pcx", PALETTE_PCX},
                             {"png", PALETTE_PNG}};
constexpr Name EXTENSIONS[] = {{"pal", PALETTE_JASC}, {"gpl", PALETTE_GIMP}, {"act", PALETTE_ACT},
                               {"raw", PALETTE_RAW},  {"pcx", PALETTE_PCX},  {"png", PALETTE_PNG}};

int put_text(FileStream* stream, const char* text) {
    const size_t length = std::strlen(text);
    return file_write(text, 1, length, stream) == length;
}

// Stores the low byte first whatever the machine's own order: 1028 (0404h) becomes 04 04 00 00.
void put32_le(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

int write_jasc(FileStream* stream, const PaletteFile* palette) {
    char line[LINE_SPACE];
    std::snprintf(line, sizeof line, "JASC-PAL\r\n0100\r\n%d\r\n", palette->entries);
    int ok = put_text(stream, line);
    // `ok` is part of the loop condition, so the first failed write ends the loop before another
    // call can change errno.
    for (int k = 0; ok && k < palette->entries; ++k) {
        const uint8_t* c = palette->rgb + 3 * k;
        std::snprintf(line, sizeof line, "%d %d %d\r\n", c[0], c[1], c[2]);
        ok = put_text(stream, line);
    }
    return ok;
}

// The palette's name is the file's name without folder and extension: "out/sky.gpl" gives "sky". A
// dot in first place starts no extension, so ".gpl" stays whole.
int write_gimp(FileStream* stream, const PaletteFile* palette, const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    const int length =
        dot != nullptr && dot != base ? static_cast<int>(dot - base) : static_cast<int>(std::strlen(base));
    char line[LINE_SPACE + 256];
    // The name is cut at 200 bytes so that the lines after it still fit into the buffer; a longer
    // one would push out "Columns:" and the "#" line.
    std::snprintf(line, sizeof line, "GIMP Palette\nName: %.*s\nColumns: %d\n#\n", length > 200 ? 200 : length, base,
                  GIMP_COLUMNS);
    for (char* c = line; *c != '\0'; ++c) {
        // A name is one line of text.
        if (static_cast<unsigned char>(*c) < 0x20 && *c != '\n') {
            *c = '_';
        }
    }
    int ok = put_text(stream, line);
    for (int k = 0; ok && k < palette->entries; ++k) {
        const uint8_t* c = palette->rgb + 3 * k;
        std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %d\n", c[0], c[1], c[2], k);
        ok = put_text(stream, line);
    }
    return ok;
}

// LOGPALETTE in a RIFF "PAL " form: version 0300h, the count, 4 bytes a colour.
int write_riff(FileStream* stream, const PaletteFile* palette) {
    // The data chunk holds version and count (4 bytes) and 4 bytes a colour: 1028 for 256 colours.
    // The RIFF size adds the form type (4) and the chunk's own header (8), which makes 1040; the
    // first 8 bytes of the file are not counted in it.
    const auto data = static_cast<uint32_t>(4 + 4 * palette->entries);
    uint8_t head[24];
    std::memcpy(head, "RIFF", 4);
    put32_le(head + 4, 4 + 8 + data);
    std::memcpy(head + 8, "PAL data", 8);
    put32_le(head + 16, data);
    head[20] = 0x00;
    head[21] = 0x03;
    head[22] = static_cast<uint8_t>(palette->entries & 0xFF);
    head[23] = static_cast<uint8_t>(palette->entries >> 8);
    int ok = file_write(head, 1, sizeof head, stream) == sizeof head;
    for (int k = 0; ok && k < palette->entries; ++k) {
        // The fourth byte is the entry's flags, left at 0.
        const uint8_t entry[4] = {palette->rgb[3 * k], palette->rgb[3 * k + 1], palette->rgb[3 * k + 2], 0};
        ok = file_write(entry, 1, sizeof entry, stream) == sizeof entry;
    }
    return ok;
}

// 256 triples; an Adobe table of fewer colours adds its count and "no
// transparent colour" (FFFFh).
int write_table(FileStream* stream, const PaletteFile* palette, int with_count) {
    // Zeroed, so that entries beyond the palette's count are written as black.
    uint8_t bytes[RAW_SIZE + 4] = {};
    std::memcpy(bytes, palette->rgb, 3 * static_cast<size_t>(palette->entries));
    size_t size = RAW_SIZE;
    // Ten colours give 772 bytes that end in 00 0A FF FF, the count with its high byte first. A
    // full palette stays at 768 bytes, as does the raw format.
    if (with_count && palette->entries < PALETTE_MOST_COLOURS) {
        bytes[RAW_SIZE] = static_cast<uint8_t>(palette->entries >> 8);
        bytes[RAW_SIZE + 1] = static_cast<uint8_t>(palette->entries & 0xFF);
        bytes[RAW_SIZE + 2] = 0xFF;
        bytes[RAW_SIZE + 3] = 0xFF;
        size += 4;
    }
    return file_write(bytes, 1, size, stream) == size;
}

// A swatch of 16 entries a row, pixel value k in entry k's place (the last
// row filled out with the last entry).
Picture* make_swatch(const PaletteFile* palette) {
    const int rows = (palette->entries + GIMP_COLUMNS - 1) / GIMP_COLUMNS;
    Picture* swatch = picture_create(GIMP_COLUMNS, rows, PixelFormat::INDEXED);
    if (swatch == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    for (int k = 0; k < GIMP_COLUMNS * rows; ++k) {
        swatch->pixels[k] = static_cast<uint8_t>(k < palette->entries ? k : palette->entries - 1);
    }
    std::memcpy(swatch->palette, palette->rgb, 3 * static_cast<size_t>(palette->entries));
    swatch->palette_size = palette->entries;
    return swatch;
}

// Up to 16 colours 1 bit x 4 planes with the header palette, else 8 bits
// with the 256-colour trailer, which the palette reader takes back (padded
// to 16 or 256 entries).
int write_pcx_swatch(FileStream* stream, const PaletteFile* palette) {
    Picture* swatch = make_swatch(palette);
    if (swatch == nullptr) {
        return 0;
    }
    const bool sixteen = palette->entries <= HEADER_COLOURS;
    // The size is raised to what the chosen layout stores, 16 or 256, after the swatch was drawn;
    // its pixels still use just the palette's own values.
    swatch->palette_size = sixteen ? HEADER_COLOURS : PALETTE_MOST_COLOURS;
    PcxWriteLayout layout{};
    layout.bits_per_pixel = sixteen ? 1 : 8;
    layout.planes = sixteen ? 4 : 1;
    layout.write_trailer = sixteen ? 0 : 1;
    const int written = picture_write_pcx(swatch, &layout, stream);
    picture_free(swatch);
    return written;
}

// A palette PNG whose PLTE chunk holds exactly the entries, which the
// palette reader takes back as they are (a grey ramp becomes a grey PNG,
// read back in the swatch's order).
int write_png_swatch(FileStream* stream, const PaletteFile* palette) {
    // palette_size stays at the true count here, unlike in the PCX swatch, because PLTE can hold
    // any number of entries from 1 to 256.
    Picture* swatch = make_swatch(palette);
    if (swatch == nullptr) {
        return 0;
    }
    const int written = png_write(swatch, stream);
    picture_free(swatch);
    return written;
}

} // namespace

const char* const PALETTE_FORMAT_NAMES = ".pal (JASC-PAL), .gpl, .act, .raw, .pcx, .png, or riff:NAME";

// A known prefix wins over the extension: "riff:out.pal" gives RIFF and the path "out.pal". With
// an unknown prefix, or nothing after the colon, the whole name stays the path and its extension
// decides, so "x:out.gpl" is a GIMP palette called "x:out.gpl". Case does not matter in either.
PaletteFormat palette_format_of(const char* name, const char** path) {
    *path = name;
    const char* colon = std::strchr(name, ':');
    for (const Name& prefix : PREFIXES) {
        const size_t length = std::strlen(prefix.word);
        // The length has to match too, since strncasecmp looks at no more than the prefix's own
        // letters.
        if (colon != nullptr && static_cast<size_t>(colon - name) == length &&
            strncasecmp(name, prefix.word, length) == 0 && colon[1] != '\0') {
            *path = colon + 1;
            return prefix.format;
        }
    }
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    for (const Name& extension : EXTENSIONS) {
        // Only the last dot of the last path component counts, so a dot in a folder's name is not
        // taken for an extension.
        if (dot != nullptr && dot != base && strcasecmp(dot + 1, extension.word) == 0) {
            return extension.format;
        }
    }
    return PALETTE_UNKNOWN;
}

int write_palette_file(const char* path, PaletteFormat format, const PaletteFile* palette) {
    // Cleared so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    // As an output picture: standard output by its descriptor, whatever it
    // was sent to; a device or FIFO in place.
    FileStream* stream = output_stream_open(path, 0);
    if (stream == nullptr) {
        return 0;
    }
    int ok = 0;
    switch (format) {
    case PALETTE_JASC: ok = write_jasc(stream, palette); break;
    case PALETTE_RIFF: ok = write_riff(stream, palette); break;
    case PALETTE_GIMP: ok = write_gimp(stream, palette, path); break;
    case PALETTE_ACT: ok = write_table(stream, palette, 1); break;
    case PALETTE_RAW: ok = write_table(stream, palette, 0); break;
    case PALETTE_PCX: ok = write_pcx_swatch(stream, palette); break;
    case PALETTE_PNG: ok = write_png_swatch(stream, palette); break;
    case PALETTE_UNKNOWN: break;
    }
    if (!ok) {
        // Kept across file_discard, whose own calls may change errno before the caller reads it.
        const int error = errno;
        file_discard(stream);
        errno = error;
        return 0;
    }
    // The close can fail as well, for instance when the last buffered bytes do not fit on the
    // disk, so its result decides success.
    return file_close(stream) == 0;
}
