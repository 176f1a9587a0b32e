// Display, then capture into memory: the capture must read back to the screen.
#include <cstdio>
#include <cstdlib>

#include "fuzz/roundtrip_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = roundtrip_violation(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_roundtrip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
