// Where an output goes and what it is written as: the format its name asks
// for, and a stream that writes a file (replaced in one step), an existing
// device or FIFO (in place), or standard output ("-").
#pragma once

#include <cstddef>

#include "dos/dos_file.h"
#include "programs/pcxconv/options.h"

// The extensions the output's name may have, for messages.
extern const char* const OUTPUT_EXTENSIONS;

// 1 when `name` stands for standard output.
int is_standard_output(const char* name);
// OUTPUT_PNG, OUTPUT_PCX or OUTPUT_DCX by the extension (.png, .pcx, .dcx
// in any case), else OUTPUT_UNKNOWN.
OutputFormat format_of_name(const char* name);
// --to when given, else format_of_name.
OutputFormat output_format(const Options* options, const char* output);

// Opens the output: "-" and any name of standard output's or standard
// error's own file write that descriptor where it stands (refused when it
// is a terminal); an existing device or FIFO is written in place; anything
// else is a new file that takes the name at the close. The names a batch makes in its folder
// (`made_name`), which nobody chose, are regular files only. Null, with
// errno set, on failure (ENOTTY for the terminal).
pcximg::dos::FileStream* output_stream_open(const char* name, int made_name);
// Closes the stream when `written` (else discards it: a file keeps what it
// held). 1, or 0 with errno set.
int output_stream_finish(pcximg::dos::FileStream* stream, int written);
