// display_image on any file's bytes, in every mode on every adapter (byte 0
// of the input picks them, byte 1 the page).
#include <cstdio>
#include <cstdlib>

#include "fuzz/display_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = display_violation(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_display: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
