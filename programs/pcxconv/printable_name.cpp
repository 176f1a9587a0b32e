/*
 * Copies a name with its control bytes escaped, and builds error lines from such a copy.
 */
#include "programs/pcxconv/printable_name.h"

#include <cstdio>

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
constexpr size_t ESCAPE_LENGTH = 4; // \xHH
constexpr size_t NAME_SPACE = 1024;

} // namespace

void printable_name(const char* name, char* out, size_t size) {
    size_t used = 0;
    for (const char* at = name; *at != '\0'; ++at) {
        // Where char is signed, bytes from 80h up would be negative and pass for control bytes.
        const auto byte = static_cast<unsigned char>(*at);
        const int escaped = byte < FIRST_PRINTABLE || byte == DELETE;
        // Keeps room for the zero byte and cuts no escape in half: an escape at the start needs a
        // size of 5.
        if (used + (escaped ? ESCAPE_LENGTH : 1) >= size) {
            break;
        }
        if (escaped) {
            std::snprintf(out + used, ESCAPE_LENGTH + 1, "\\x%02X", byte);
            used += ESCAPE_LENGTH;
        } else {
            out[used++] = *at;
        }
    }
    out[used] = '\0';
}

int error_message(char* out, size_t size, const char* file, const char* reason) {
    char name[NAME_SPACE];
    printable_name(file, name, sizeof name);
    const int written = std::snprintf(out, size, "ERROR: %s: %s\n", name, reason);
    return written >= 0 && static_cast<size_t>(written) < size;
}
