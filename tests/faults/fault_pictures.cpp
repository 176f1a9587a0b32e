/*
 * Builds three small PCX files in memory from a header, run-length coded lines and, for the
 * 256-colour one, a palette trailer. Each picture function sets its header and palette and leaves
 * the rest to picture_bytes. The contents are computed from positions alone, so repeated calls
 * describe the same picture.
 */
#include "tests/faults/fault_pictures.h"

#include "tests/support/reference_rle.h"

using namespace pcximg;

namespace {

// Bytes of line y: stretches of one value (runs) between changing bytes
// (literals), with values of C0h and up in both.
Bytes pattern_line(size_t length, int y) {
    Bytes line(length);
    for (size_t x = 0; x < length; ++x) {
        const bool in_run = (x / 6 + static_cast<size_t>(y)) % 3 == 0;
        line[x] = static_cast<uint8_t>(in_run ? 0xC0 + y % 16 : x * 29 + static_cast<size_t>(y) * 7);
    }
    return line;
}

Bytes picture_bytes(const PcxHeader& header, int height, const Bytes* trailer) {
    Bytes file = header_bytes(header);
    const size_t length = static_cast<size_t>(pcx_line_length(&header));
    for (int y = 0; y < height; ++y) {
        reference_encode_line(pattern_line(length, y), &file);
    }
    if (trailer != nullptr) {
        file.push_back(PCX_TRAILER_MARKER);
        file.insert(file.end(), trailer->begin(), trailer->end());
    }
    return file;
}

} // namespace

FaultPicture planar_picture() {
    constexpr int WIDTH = 96;
    constexpr int HEIGHT = 40;
    PcxHeader header = make_header(PCX_VERSION_3_0, 1, 4, WIDTH, HEIGHT, WIDTH / 8);
    for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; ++i) {
        // Multiples of 84 cut to a byte: entry 3 is FCh, entry 4 is 336 and becomes 50h.
        header.header_palette[i] = static_cast<uint8_t>((i * 84) & 0xFC);
    }
    return {"planar.pcx", picture_bytes(header, HEIGHT, nullptr)};
}

FaultPicture vga256_picture() {
    constexpr int WIDTH = 48;
    constexpr int HEIGHT = 24;
    const PcxHeader header = make_header(PCX_VERSION_3_0, 8, 1, WIDTH, HEIGHT, WIDTH);
    Bytes trailer(PCX_TRAILER_PALETTE_SIZE);
    for (size_t i = 0; i < trailer.size(); ++i) {
        // Entry 51 is 255 and becomes FCh; entry 52 is 260 and wraps to 04h.
        trailer[i] = static_cast<uint8_t>((i * 5) & 0xFC);
    }
    return {"vga256.pcx", picture_bytes(header, HEIGHT, &trailer)};
}

FaultPicture cga_picture() {
    constexpr int WIDTH = 96;
    constexpr int HEIGHT = 40;
    constexpr uint8_t BACKGROUND_BLUE = 0x10; // palette byte 0, bits 7-4
    constexpr uint8_t CGA_PALETTE_1 = 0x20;   // palette byte 3, bit 5
    PcxHeader header = make_header(PCX_VERSION_2_8_PALETTE, 2, 1, WIDTH, HEIGHT, WIDTH / 4);
    header.header_palette[0] = BACKGROUND_BLUE;
    header.header_palette[3] = CGA_PALETTE_1;
    return {"cga.pcx", picture_bytes(header, HEIGHT, nullptr)};
}
