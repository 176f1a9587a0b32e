/*
 * Makes scratch folders, moves whole files between disk and memory, and assembles PCX files from a
 * header and raw scan lines. make_header fills the structure, header_bytes copies its memory as it
 * stands, and make_pcx appends the coded lines and the optional palette. Failing to create the
 * folder, or to open a file for reading or writing, throws, which ends the test that asked.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace pcximg;

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pcximg-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable buffer with a closing zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = name.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes counting_bytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0,
        // byte 256 is 1792 + 1, which is 1 after the cut to eight bits.
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

PcxHeader make_header(int version, int bits_per_pixel, int planes, int width, int height, int bytes_per_line) {
    PcxHeader header;
    std::memset(&header, 0, sizeof header);
    header.manufacturer = PCX_MANUFACTURER;
    header.version = static_cast<uint8_t>(version);
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = static_cast<uint8_t>(bits_per_pixel);
    // The maxima are inclusive: a width of 320 is stored as 319.
    pcx_set16(&header.x_max, width - 1);
    pcx_set16(&header.y_max, height - 1);
    header.plane_count = static_cast<uint8_t>(planes);
    pcx_set16(&header.bytes_per_line, bytes_per_line);
    pcx_set16(&header.palette_type, PCX_PALETTE_COLOUR);
    return header;
}

Bytes header_bytes(const PcxHeader& header) {
    const auto* first = reinterpret_cast<const uint8_t*>(&header);
    return Bytes(first, first + sizeof header);
}

Bytes make_pcx(const PcxHeader& header, const std::vector<Bytes>& lines, const Bytes* trailer_palette) {
    Bytes file = header_bytes(header);
    for (const Bytes& line : lines) {
        for (uint8_t value : line) {
            // A count of one goes before every value, so bytes of C0h and above need no special
            // case; a line of 3 bytes takes 6.
            file.push_back(PCX_RUN_FLAG | 1);
            file.push_back(value);
        }
    }
    if (trailer_palette != nullptr) {
        file.push_back(PCX_TRAILER_MARKER);
        file.insert(file.end(), trailer_palette->begin(), trailer_palette->end());
    }
    return file;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so sorting is what lets a test compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}
