// One input converted into its output files, with the message a failure prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/options.h"

inline constexpr size_t MESSAGE_SIZE = 2048;

// Converts the open input, given as `name`, into `output`; a DCX file into
// one file a page, named by page_output_name. An output that is the input
// itself is refused. 1, with the warnings to print in `message` ("WARNING:
// ..." lines, or nothing), or 0 with the message to print in `message`
// (warnings, then "ERROR: ..." and a newline).
int convert_input(const Options* options, const char* name, const InputFile* input, const char* output, char* message);

// `output` with "-N" (N = page + 1) before the extension of its last
// component: out.png gives out-1.png. 0 when the name does not fit.
int page_output_name(const char* output, int32_t page, char* name, size_t size);
// 1 when -o DIR makes a PNG file of an input of `kind`: with --to png, or
// without --to for a PCX or DCX input without --mode (the other format).
int folder_output_is_png(const Options* options, InputKind kind);
// The output in `folder` for `input`: its last component with the extension
// .png or .pcx in place of its own. 0 when the name does not fit.
int output_name_in_folder(const char* folder, const char* input, int makes_png, char* name, size_t size);
