// display_image on any file, in every mode on every adapter (byte 0 of the
// input picks them, byte 1 the page).
#include <cstdio>
#include <cstdlib>

#include "fuzz/display_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_path("display.pcx");
    const std::string problem = display_violation(data, size, path);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_display: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
