/*
 * Builds PCX files in memory and takes loaded pictures apart again for comparison. hand_lines
 * packs test_value pixels into planes, hand_file joins such lines with a header and an optional
 * trailer, and load_bytes passes the result to the library's loader, whose pixels picture_bytes
 * copies out.
 */
#include "tests/support/picture_fixtures.h"

#include "tests/support/reference_rle.h"

using namespace pcximg;

// bytes_per_line must hold width pixels, or the packing runs into the next plane or past the line.
std::vector<Bytes> hand_lines(HandLayout layout, int width, int height, int bytes_per_line) {
    std::vector<Bytes> lines;
    const int value_bits = layout.bits * layout.planes;
    const int per_byte = 8 / layout.bits;
    for (int y = 0; y < height; ++y) {
        Bytes line(static_cast<size_t>(layout.planes * bytes_per_line), 0xFF);
        for (int plane = 0; plane < layout.planes; ++plane) {
            uint8_t* bytes = line.data() + plane * bytes_per_line;
            for (int x = 0; x < width; ++x) {
                const uint32_t field =
                    (test_value(x, y, value_bits) >> (plane * layout.bits)) & ((1u << layout.bits) - 1);
                // The first pixel takes the high bits: with 2 bits, x = 5 goes to byte 1 with
                // shift (4 - 1 - 1) * 2 = 4 and mask 0x30. Only those bits change, so the padding
                // keeps its ones.
                const int shift = (per_byte - 1 - x % per_byte) * layout.bits;
                const int mask = ((1 << layout.bits) - 1) << shift;
                bytes[x / per_byte] =
                    static_cast<uint8_t>((bytes[x / per_byte] & ~mask) | static_cast<int>(field << shift));
            }
        }
        lines.push_back(line);
    }
    return lines;
}

Bytes hand_file(const PcxHeader& header, const std::vector<Bytes>& lines, const Bytes* trailer) {
    Bytes file = header_bytes(header);
    for (const Bytes& line : lines) {
        if (header.encoding == PCX_ENCODING_NONE) {
            file.insert(file.end(), line.begin(), line.end());
        } else {
            reference_encode_line(line, &file);
        }
    }
    if (trailer != nullptr) {
        file.push_back(PCX_TRAILER_MARKER);
        file.insert(file.end(), trailer->begin(), trailer->end());
    }
    return file;
}

Bytes test_trailer() {
    Bytes palette(PCX_TRAILER_PALETTE_SIZE);
    for (int i = 0; i < PCX_TRAILER_COLOURS; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    return palette;
}

// Takes the rows as lying back to back, with no gap between them.
std::vector<uint8_t> picture_bytes(const Picture* picture) {
    const size_t size = static_cast<size_t>(picture->width) * picture->height * pixel_bytes(picture->format);
    return std::vector<uint8_t>(picture->pixels, picture->pixels + size);
}

Picture* load_bytes(const Bytes& bytes, int32_t page, Status* problem) {
    LoadReport report{};
    Picture* picture = picture_load_memory(bytes.data(), bytes.size(), page, INT64_MAX, &report);
    if (problem != nullptr) {
        *problem = report.problem;
    }
    return picture;
}
