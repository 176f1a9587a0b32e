// What an input file holds, told by its first bytes rather than its name.
#pragma once

enum InputKind {
    INPUT_UNREADABLE, // cannot be opened or read (errno says why)
    INPUT_PCX,
    INPUT_DCX,
    INPUT_PNG,
    INPUT_OTHER, // left to the other formats' reader
};

InputKind input_kind(const char* path);
