/*
 * Builds the line that reports a failure: the file's name goes through printable_copy first, and
 * snprintf cuts the line to the caller's size.
 */
#include "programs/pcxconv/error_message.h"

#include <cstdio>

#include "dos/printable.h"

using namespace pcximg::dos;

namespace {

constexpr size_t NAME_SPACE = 1024;

} // namespace

int error_message(char* out, size_t size, const char* file, const char* reason) {
    char name[NAME_SPACE];
    printable_copy(file, name, sizeof name);
    const int written = std::snprintf(out, size, "ERROR: %s: %s\n", name, reason);
    // snprintf returns the length the whole line needs, so a value of `size` or more means it was
    // cut.
    return written >= 0 && static_cast<size_t>(written) < size;
}
