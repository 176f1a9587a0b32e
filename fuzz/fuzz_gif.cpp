// The GIF reader on any bytes, from memory; the property is in
// format_reader_property.h.
#include <cstdio>
#include <cstdlib>

#include "fuzz/format_reader_property.h"
#include "programs/pcxconv/formats/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broken = format_reader_violation({gif_read, gif_read_size, true}, data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_gif: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
