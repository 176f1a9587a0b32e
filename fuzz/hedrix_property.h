// What HEDRIX's run on any file must end with: status 0 exactly when the
// file holds a valid header and, for version 5, is long enough to be
// searched for a trailer; 2 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/reference_decoder.h"
#include "pcximg/format/pcx_format.h"

inline int hedrix_expected_status(const uint8_t* file, size_t size) {
    using namespace pcximg;
    PcxHeader header;
    if (!reference_header(file, size, &header)) {
        return 2;
    }
    if (header.version == PCX_VERSION_3_0 && size < static_cast<size_t>(PCX_TRAILER_SIZE)) {
        return 2;
    }
    return 0;
}
