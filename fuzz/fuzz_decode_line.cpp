// decode_line, and decode_line_kept keeping parts the input picks, with any
// lengths on any stream, with an optional failing take; and encode_line of
// the same stream's bytes, cut into lines of those lengths.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode_line_kept_property.h"
#include "fuzz/decode_line_property.h"
#include "fuzz/encode_line_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem = decode_line_violation(data, size);
    if (problem.empty()) {
        problem = decode_line_kept_violation(data, size);
    }
    if (problem.empty()) {
        problem = encode_line_violation(data, size);
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_decode_line: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
