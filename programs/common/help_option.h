// "--help" as a program's only argument asks for the usage text, which then
// goes to standard output with status 0; every other command line is read
// as before. (A file named --help is still reached as ./--help.)
#pragma once

#include <cstring>

inline int asks_for_help(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--help") == 0; }
