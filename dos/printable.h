// Names and arguments printed so that they cannot talk to the terminal: a
// control byte (below 20h, and 7Fh) is written as \xHH, every other byte as
// it is, so an ordinary name prints exactly as typed.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes `text` to `stream` with its control bytes as \xHH.
void write_printable(FILE* stream, const char* text);
// Writes `message` to `stream` with its one "%s" replaced by `name` as
// write_printable writes it; a message without "%s" is written as it is.
void print_with_name(FILE* stream, const char* message, const char* name);
// The same form into out (size bytes, at least 1), always ended by a zero
// byte; a text too long for it is cut before an escape, never inside one.
void printable_copy(const char* text, char* out, size_t size);
