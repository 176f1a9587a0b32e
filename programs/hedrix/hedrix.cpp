// HEDRIX: prints the header of a PCX file in words and numbers, then its
// palette: the 256-colour trailer of a version-5 file when it has one, else
// the 16 colours of the header.
//
// It reads the header itself with one 128-byte read and shares nothing with
// the PCX library but the format's constants.
#include <cstdint>
#include <cstdio>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/exit_status.h"
#include "dos/printable.h"
#include "dos_entry/dos_main.h"
#include "pcximg/format/pcx_format.h"
#include "programs/common/help_option.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int PALETTE_TYPE_BITS = 3; // only the two lowest bits of palette_type's first byte count

const char* const USAGE =
    "  Synopsis:  This public domain utility displays information contained in the\n"
    "             header of a Paintbrush (R) PCX-format image file.\n"
    "\n"
    "  Usage:     HEDRIX filename\n"
    "\n"
    "  Example:   HEDRIX picture.pcx\n";

const char* version_text(uint8_t version) {
    switch (version) {
    case PCX_VERSION_2_5: return "PC Paintbrush 2.5";
    case PCX_VERSION_2_8_PALETTE: return "PC Paintbrush 2.8 (with palette information)";
    case PCX_VERSION_2_8_NO_PALETTE: return "PC Paintbrush 2.8 (without palette information)";
    case PCX_VERSION_WINDOWS: return "PC Paintbrush for Windows (not 3.0)";
    case PCX_VERSION_3_0: return "PC Paintbrush 3.0 and greater";
    default: return "Unknown version";
    }
}

const char* palette_type_text(const PcxHeader* header) {
    switch (header->palette_type.bytes[0] & PALETTE_TYPE_BITS) {
    case PCX_PALETTE_COLOUR: return "color or B&W";
    case PCX_PALETTE_GREY: return "grayscale";
    default: return "unknown";
    }
}

void print_report(const char* name, const PcxHeader* header) {
    print_with_name(stdout, "PCX filename: %s\n", name);
    printf("Version: %s\n", version_text(header->version));
    printf("Encoding: %s\n", header->encoding == PCX_ENCODING_RLE ? "Run length" : "Unknown");
    printf("%d bits per pixel\n", header->bits_per_pixel);
    printf("Image from (%d, %d) to (%d, %d) pixels.\n", pcx_get16(header->x_min), pcx_get16(header->y_min),
           pcx_get16(header->x_max), pcx_get16(header->y_max));
    printf("Created on a device with %d x %d dpi resolution\n", pcx_get16(header->h_dpi), pcx_get16(header->v_dpi));
    printf("Number of color planes: %d\n", header->plane_count);
    printf("Bytes per color plane scan line: %d\n", pcx_get16(header->bytes_per_line));
    printf("Palette type: %s\n", palette_type_text(header));
}

void print_extended_palette(const uint8_t* palette) {
    printf("Extended 256-color palette:\n\n");
    printf("COLOR   RED     GREEN   BLUE\n\n");
    for (int entry = 0; entry < PCX_TRAILER_COLOURS; entry++) {
        const uint8_t* rgb = palette + 3 * entry;
        printf(" %03d      %2x      %2x     %2x\n", entry, rgb[0], rgb[1], rgb[2]);
    }
    printf("\n");
}

void print_header_palette(const uint8_t* palette) {
    const char* const row_titles[3] = {"RED ...   ", "\nGREEN ... ", "\nBLUE ...  "};
    printf("File header color palette:\n\n");
    for (int component = 0; component < 3; component++) {
        printf("%s", row_titles[component]);
        for (int entry = 0; entry < PCX_HEADER_COLOURS; entry++) {
            printf("%2x  ", palette[3 * entry + component]);
        }
    }
    printf("\n");
}

// The header stage: seek, one 128-byte read, validation. Returns whether the
// header bytes were read; clears *ok on any failure.
int read_header_stage(FileStream* file, const char* name, PcxHeader* header, int* ok) {
    if (file_seek(file, 0, FILE_SEEK_START) != 0) {
        print_with_name(stderr, "ERROR: cannot read file %s\n", name);
        *ok = 0;
        return 0;
    }
    if (file_read(header, PCX_HEADER_SIZE, 1, file) != 1) {
        print_with_name(stderr, "ERROR: cannot read file %s\n", name);
        *ok = 0;
        return 0;
    }
    if (!pcx_header_is_valid(header)) {
        print_with_name(stderr, "ERROR: file %s not valid PCX format\n", name);
        *ok = 0;
    }
    return 1;
}

// Looks for the trailer 769 bytes before the end. The seek runs even after a
// failed validation. Returns the loaded 256-colour block, or null when there
// is no trailer or loading failed (then *ok is cleared).
uint8_t* read_extended_palette(FileStream* file, const char* name, int* ok) {
    if (file_seek(file, -PCX_TRAILER_SIZE, FILE_SEEK_END) != 0) {
        print_with_name(stderr, "ERROR: cannot read file %s\n", name);
        *ok = 0;
        return nullptr;
    }
    if (!*ok) {
        return nullptr;
    }
    const int marker = file_get_byte(file);
    if (marker == FILE_EOF) {
        // The seek proved the byte exists, so this is a read error, not a missing trailer.
        print_with_name(stderr, "ERROR: cannot read file %s\n", name);
        *ok = 0;
        return nullptr;
    }
    if (marker != PCX_TRAILER_MARKER) {
        return nullptr;
    }
    auto* palette = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (palette == nullptr) {
        fprintf(stderr, "ERROR: out of memory\n");
        *ok = 0;
        return nullptr;
    }
    if (file_read(palette, 3, PCX_TRAILER_COLOURS, file) != PCX_TRAILER_COLOURS) {
        heap_free(palette);
        *ok = 0;
        return nullptr;
    }
    return palette;
}

} // namespace

int dos_main(int argc, char** argv) {
    printf("\nHEDRIX - PCX Image File Examination Utility\n\n");
    if (asks_for_version(argc, argv)) {
        print_version("hedrix");
        return EXIT_OK;
    }
    if (asks_for_help(argc, argv)) {
        printf("%s", USAGE);
        return EXIT_OK;
    }
    if (argc < 2) {
        fprintf(stderr, "%s", USAGE);
        return EXIT_FAILED;
    }
    const char* name = argv[1];

    auto* header = static_cast<PcxHeader*>(heap_alloc(sizeof(PcxHeader)));
    if (header == nullptr) {
        fprintf(stderr, "ERROR: out of memory\n");
        return EXIT_FAILED;
    }
    FileStream* file = file_open(name, "rb");
    if (file == nullptr) {
        print_with_name(stderr, "ERROR: cannot open file %s\n", name);
        heap_free(header);
        return EXIT_FAILED;
    }

    int ok = 1;
    if (read_header_stage(file, name, header, &ok)) {
        print_report(name, header);
        uint8_t* extended_palette = nullptr;
        if (header->version == PCX_VERSION_3_0) {
            extended_palette = read_extended_palette(file, name, &ok);
        }
        if (ok) {
            if (extended_palette != nullptr) {
                print_extended_palette(extended_palette);
            } else {
                print_header_palette(header->header_palette);
            }
        }
        heap_free(extended_palette);
    }

    if (file_close(file) != 0) {
        print_with_name(stderr, "Error: cannot close file %s\n", name);
        ok = 0;
    }
    heap_free(header);
    return ok ? EXIT_OK : EXIT_FAILED;
}
