// An input of pcxconv, opened once and never waited on. A name must be a
// regular file: a FIFO, a device or a folder is refused without blocking.
// "-" is standard input (a pipe, a FIFO or a file), read whole into memory
// first, since a picture is told by its first bytes and its reader then
// starts again from the first. The readers read through the descriptor
// (/proc/self/fd/N), so what they read is the file that was opened, whatever
// happens to its name meanwhile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "programs/pcxconv/input_kind.h"

// The most standard input may hold: more than the largest picture's file.
inline constexpr long long STANDARD_INPUT_LIMIT = 1LL << 30;

struct InputFile {
    int descriptor; // -1: not open
    dev_t device;
    ino_t inode;
    InputKind kind;
    int32_t pages;            // DCX: its pages (0: none readable); else 1
    const char* name;         // as given
    char descriptor_path[32]; // /proc/self/fd/N, or empty without /proc
};

// 1 when `name` stands for standard input.
int is_standard_input(const char* name);
// The name a message gives the input: "standard input" for "-".
const char* input_display_name(const char* name);
// Opens `name`, tells its kind and, for a DCX file, counts its pages. 1, or
// 0 with the reason for the message in `reason`.
int input_open(const char* name, InputFile* input, char* reason, size_t reason_size);
void input_close(InputFile* input);
// What the readers open: the descriptor's path, or without /proc the name
// (a regular file a moment ago).
const char* input_path(const InputFile* input);
// 1 when `name` is an existing name of the input's file (through links too).
int names_the_input(const char* name, const InputFile* input);
