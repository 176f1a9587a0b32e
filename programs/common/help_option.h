// "--help" or "--version" as a program's only argument asks for the usage
// text or the kit's version, which then go to standard output, after the
// banner, with status 0; every other command line is read as before. (A
// file named --help is still reached as ./--help.)
#pragma once

#include <cstdio>
#include <cstring>

inline int asks_for_help(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--help") == 0; }

inline int asks_for_version(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--version") == 0; }

// "NAME VERSION" on standard output, as pcxconv --version prints it.
inline void print_version(const char* program) { std::printf("%s %s\n", program, PCXIMG_VERSION); }
