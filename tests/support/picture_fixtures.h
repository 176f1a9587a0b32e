// PCX files built by hand for the picture layer's tests: pixel values packed
// into planes apart from the library's own writer, with junk in the line
// padding so that a reader that shows padding is caught.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcximg/picture/picture.h"
#include "tests/support/test_files.h"

struct HandLayout {
    int bits;
    int planes;
};

// The value of pixel (x, y) in a test picture of `value_bits` bits a pixel.
// 8-bit planes of RGB(A) layouts each get a different byte of it.
inline uint32_t test_value(int x, int y, int value_bits) {
    const uint32_t mixed = static_cast<uint32_t>(x * 7 + y * 3 + (x ^ y)) * 0x01030507u;
    return static_cast<uint32_t>(mixed & ((1ull << value_bits) - 1));
}

// Scan lines of test_value pixels in the layout; bytes_per_line bytes a
// plane, padding bits and bytes set to 1.
std::vector<Bytes> hand_lines(HandLayout layout, int width, int height, int bytes_per_line);
// The bytes of a PCX file: the header, then each line coded (or stored
// when encoding is 0), then the trailer when one is given.
Bytes hand_file(const pcximg::PcxHeader& header, const std::vector<Bytes>& lines, const Bytes* trailer = nullptr);
// A 768-byte palette where entry i is (i, 255 - i, i / 2).
Bytes test_trailer();

// picture_load_memory on the bytes: page -1 a PCX file, else a DCX page;
// the reason of a failure in *problem when it is not null.
pcximg::Picture* load_bytes(const Bytes& bytes, int32_t page = -1, pcximg::Status* problem = nullptr);

// The loaded picture's values as a vector, for comparison.
std::vector<uint8_t> picture_bytes(const pcximg::Picture* picture);
