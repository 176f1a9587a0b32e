// File names as they may be printed to a terminal: control bytes (below
// 20h, and 7Fh) become \xHH, everything else stays byte for byte.
#pragma once

#include <cstddef>

// Writes the printable form of `name` into out (size bytes, at least 1),
// always ended by a zero byte; a name too long for it is cut.
void printable_name(const char* name, char* out, size_t size);

// "ERROR: FILE: REASON\n" with the file's printable name, cut to `size`
// bytes (at least 1). 1 when it fitted whole.
int error_message(char* out, size_t size, const char* file, const char* reason);
