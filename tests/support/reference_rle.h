// A run-length encoder written apart from the library's: files made with it
// test the library's decoder, not an echo of its encoder. It writes the items
// the kit's encoder writes (runs closed at 63 bytes, a single byte below C0h
// as a literal). Header-only, so that the fuzz seed maker can use it without
// the test libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pcximg/format/pcx_format.h"

// Appends the encoding of one scan line to out.
inline void reference_encode_line(const std::vector<uint8_t>& line, std::vector<uint8_t>* out) {
    using namespace pcximg;
    size_t at = 0;
    while (at < line.size()) {
        size_t run = 1;
        while (at + run < line.size() && line[at + run] == line[at] && run < PCX_MAX_RUN) {
            ++run;
        }
        if (run > 1 || line[at] >= PCX_RUN_FLAG) {
            out->push_back(static_cast<uint8_t>(PCX_RUN_FLAG | run));
        }
        out->push_back(line[at]);
        at += run;
    }
}
