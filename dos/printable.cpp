#include "dos/printable.h"

#include <cstring>

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
constexpr const char ESCAPE_FORMAT[] = "\\x%02x";
constexpr size_t ESCAPE_LENGTH = 4; // \xHH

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
        std::fprintf(stream, ESCAPE_FORMAT, byte);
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

void printable_copy(const char* text, char* out, size_t size) {
    size_t used = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        const bool escaped = is_control(byte);
        if (used + (escaped ? ESCAPE_LENGTH : 1) >= size) {
            break;
        }
        if (escaped) {
            std::snprintf(out + used, ESCAPE_LENGTH + 1, ESCAPE_FORMAT, byte);
            used += ESCAPE_LENGTH;
        } else {
            out[used++] = *at;
        }
    }
    out[used] = '\0';
}
