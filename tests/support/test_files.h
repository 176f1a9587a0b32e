// Files for tests: a fresh scratch folder per test, whole-file reads and
// writes, and PCX fixtures built byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcximg/format/pcx_format.h"

using Bytes = std::vector<uint8_t>;

// A new empty folder under the system's temporary folder, removed with its
// contents when the object goes.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_bytes(const std::string& path, const Bytes& bytes);
Bytes read_bytes(const std::string& path);
bool file_exists(const std::string& path);
// `size` bytes that repeat only with a long period, so that a byte out of
// place shows.
Bytes counting_bytes(size_t size);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folder_entries(const std::string& folder);

// A header with the given geometry; everything else zero, manufacturer 10,
// encoding 1, palette_type 1.
pcximg::PcxHeader make_header(int version, int bits_per_pixel, int planes, int width, int height, int bytes_per_line);
Bytes header_bytes(const pcximg::PcxHeader& header);

// A complete file: header, each line run-length encoded in the simplest
// valid way (every byte as a pair C1h, value), optionally a trailer.
Bytes make_pcx(const pcximg::PcxHeader& header, const std::vector<Bytes>& lines,
               const Bytes* trailer_palette = nullptr);
