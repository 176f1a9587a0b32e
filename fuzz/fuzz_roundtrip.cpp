// Display, then capture to a file: the capture must read back to the screen.
#include <cstdio>
#include <cstdlib>

#include "fuzz/roundtrip_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input_path = scratch_path("roundtrip-in.pcx");
    static const std::string capture_path = scratch_path("roundtrip-out.pcx");
    const std::string problem = roundtrip_violation(data, size, input_path, capture_path);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_roundtrip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
