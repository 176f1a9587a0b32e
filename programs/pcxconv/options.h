// The command line of pcxconv.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pcximg/convert/given_palette.h"
#include "pcximg/convert/mode_conversion.h"

// What an output is written as: by --to, else by the extension of its name.
enum OutputFormat { OUTPUT_UNKNOWN, OUTPUT_PNG, OUTPUT_PCX, OUTPUT_DCX };

struct Options {
    int help;
    int version;
    int for_mode; // 1: --mode was given; conversion holds it
    pcximg::ModeConversion conversion;
    const char* output_folder; // -o DIR, or null for INPUT OUTPUT
    int jobs;                  // -j N; 0: one per core
    int timeout_seconds;       // --timeout S: the most one input may take; 0: no limit
    long long max_pixels;      // --max-pixels N: larger pictures are refused before they are decoded
    const char** names;        // the inputs (and, without -o, the output last); from heap_alloc
    int name_count;
    const char* palette_file;   // --palette FILE, or null
    int shared_palette;         // --shared-palette: one palette chosen over every input
    const char* palette_out;    // --palette-out FILE, or null
    int scale;                  // --scale N: PNG outputs N times as large (1 without it)
    int aspect;                 // --aspect: PNG outputs in the shape a 4:3 monitor showed
    pcximg::GivenPalette given; // the palette conversion.palette points to, once prepared
    OutputFormat to;            // --to FORMAT, or OUTPUT_UNKNOWN
    int keep;                   // --keep: outputs newer than their input are left as they are
};

// Reads the arguments after the program's name. 1 and the options, or 0
// and a message (without "ERROR: ") in `error`. The names must be freed with
// heap_free once the options are no longer used, whatever the result.
int parse_options(int argc, char** argv, Options* options, char* error, size_t error_size);

// The usage text of --help, its table of modes made from the mode table.
void print_usage(std::FILE* stream);
