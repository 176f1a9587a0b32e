#include "dos/printable.h"

#include <cstring>

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;

bool is_control(unsigned char byte) { return byte < FIRST_PRINTABLE || byte == DELETE; }

} // namespace

void write_printable(FILE* stream, const char* text) {
    const char* run = text;
    for (const char* at = text;; ++at) {
        const unsigned char byte = static_cast<unsigned char>(*at);
        if (byte != 0 && !is_control(byte)) {
            continue;
        }
        std::fwrite(run, 1, static_cast<size_t>(at - run), stream);
        if (byte == 0) {
            return;
        }
        std::fprintf(stream, "\\x%02x", byte);
        run = at + 1;
    }
}

void print_with_name(FILE* stream, const char* message, const char* name) {
    const char* place = std::strstr(message, "%s");
    if (place == nullptr) {
        std::fputs(message, stream);
        return;
    }
    std::fwrite(message, 1, static_cast<size_t>(place - message), stream);
    write_printable(stream, name);
    std::fputs(place + 2, stream);
}
