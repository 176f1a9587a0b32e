// The picture load on any file (fuzz/picture_load_property.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/picture_load_property.h"

// A broken property ends in abort, which libFuzzer reports as a crash and keeps the input for; an
// empty string passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem = picture_load_violation(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_picture_load: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
