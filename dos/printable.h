// Names and arguments printed so that they cannot talk to the terminal: a
// control character is written as \xHH per byte, every other byte as it is,
// so an ordinary name prints exactly as typed.
//
// The controls are C0 (below 20h), DEL (7Fh) and C1. Which bytes are C1
// depends on how the terminal will read the text: a text that is valid
// UTF-8 is read as UTF-8, where C1 is U+0080-U+009F (C2h 80h-9Fh, both
// bytes escaped) and every other character prints as it is; any other text
// is read a byte at a time, where C1 is every byte 80h-9Fh (9Bh alone starts
// a control sequence, as ESC [ does).
#pragma once

#include <cstddef>
#include <cstdio>

namespace pcximg::dos {

// Writes `text` to `stream` with its control characters as \xHH.
void write_printable(FILE* stream, const char* text);
// Writes `message` to `stream` with its one "%s" replaced by `name` as
// write_printable writes it; a message without "%s" is written as it is.
void print_with_name(FILE* stream, const char* message, const char* name);
// The same form into out (size bytes, at least 1), always ended by a zero
// byte; a text too long for it is cut before an escape or a UTF-8
// character, never inside one.
void printable_copy(const char* text, char* out, size_t size);

} // namespace pcximg::dos
