// pcxconv's one form of a failure message, with the file's name printed so
// that it cannot talk to the terminal.
#pragma once

#include <cstddef>

// "ERROR: FILE: REASON\n" with the file's printable name, cut to `size`
// bytes (at least 1). 1 when it fitted whole.
int error_message(char* out, size_t size, const char* file, const char* reason);
