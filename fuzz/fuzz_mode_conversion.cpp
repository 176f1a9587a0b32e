// The conversion for a video mode on any picture (fuzz/mode_conversion_property.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/mode_conversion_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = mode_conversion_violation(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_mode_conversion: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
