// decode_line with any lengths on any stream, with an optional failing take;
// and encode_line of the same stream's bytes, cut into lines of those lengths.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode_line_property.h"
#include "fuzz/encode_line_property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratch_path("decode.pcx");
    static const std::string encoded_path = scratch_path("encoded.pcx");
    std::string problem = decode_line_violation(data, size, path);
    if (problem.empty()) {
        problem = encode_line_violation(data, size, encoded_path);
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_decode_line: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
