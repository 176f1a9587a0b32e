/*
 * Finds the control characters of a text and writes them escaped, to a stream or into a buffer.
 * Both writers judge the whole text once with is_utf8, then walk it unit by unit through unit_at,
 * which relies on that verdict for its lengths.
 */
#include "dos/printable.h"

#include <cstring>

namespace pcximg::dos {

namespace {

constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE = 0x7F;
constexpr unsigned char FIRST_C1 = 0x80;
constexpr unsigned char LAST_C1 = 0x9F;
constexpr unsigned char C1_LEAD = 0xC2; // U+0080-U+00BF in UTF-8
constexpr const char ESCAPE_FORMAT[] = "\\x%02x";
constexpr size_t ESCAPE_LENGTH = 4; // \xHH

bool is_c0_or_delete(unsigned char byte) { return byte < FIRST_PRINTABLE || byte == DELETE; }

bool is_c1_byte(unsigned char byte) { return byte >= FIRST_C1 && byte <= LAST_C1; }

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `at` (1-4), or 0: no
// overlong form, no surrogate, nothing above U+10FFFF.
size_t utf8_length(const unsigned char* at) {
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80; // the bounds of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0h 9Fh would encode a value below U+0800, which two bytes already hold; EDh A0h would
        // begin the surrogates at U+D800.
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    // The closing zero of a text is no continuation byte, so a character cut short by the end
    // fails here or in the loop before anything past the zero is read.
    if (at[1] < low || at[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!is_continuation(at[i])) {
            return 0;
        }
    }
    return length;
}

bool is_utf8(const char* text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at != 0) {
        const size_t length = utf8_length(at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// What the terminal reads at one place of the text: a character of `length`
// bytes, written escaped or as it is.
struct Unit {
    size_t length;
    bool escaped;
};

// With `utf8` true the whole text must have passed is_utf8: a length of 0 would keep the callers'
// loops on the same byte forever.
Unit unit_at(const unsigned char* at, bool utf8) {
    if (!utf8) {
        return {1, is_c0_or_delete(*at) || is_c1_byte(*at)};
    }
    const size_t length = utf8_length(at);
    // C2h 9Bh is U+009B and is escaped; C3h 9Bh is a letter whose second byte merely falls in the
    // same range.
    return {length, length == 1 ? is_c0_or_delete(*at) : at[0] == C1_LEAD && is_c1_byte(at[1])};
}

void write_escaped(FILE* stream, const unsigned char* at, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        std::fprintf(stream, ESCAPE_FORMAT, at[i]);
    }
}

} // namespace

void write_printable(FILE* stream, const char* text) {
    const bool utf8 = is_utf8(text);
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    // Start of the bytes not yet written; they go out in one piece before an escape and at the
    // end.
    const unsigned char* run = at;
    while (*at != 0) {
        const Unit unit = unit_at(at, utf8);
        if (unit.escaped) {
            std::fwrite(run, 1, static_cast<size_t>(at - run), stream);
            write_escaped(stream, at, unit.length);
            run = at + unit.length;
        }
        at += unit.length;
    }
    std::fwrite(run, 1, static_cast<size_t>(at - run), stream);
}

void print_with_name(FILE* stream, const char* message, const char* name) {
    // The message never serves as a printf format, so only its first %s is replaced and a %% comes
    // out as two signs.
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
    const bool utf8 = is_utf8(text);
    size_t used = 0;
    for (const auto* at = reinterpret_cast<const unsigned char*>(text); *at != 0;) {
        const Unit unit = unit_at(at, utf8);
        // The >= keeps one byte for the closing zero: an ESC (1Bh) fits at size 5, but at size 4
        // the test 0 + 4 >= 4 stops the copy.
        if (used + (unit.escaped ? ESCAPE_LENGTH * unit.length : unit.length) >= size) {
            break;
        }
        for (size_t i = 0; i < unit.length; ++i) {
            if (unit.escaped) {
                std::snprintf(out + used, ESCAPE_LENGTH + 1, ESCAPE_FORMAT, at[i]);
                used += ESCAPE_LENGTH;
            } else {
                out[used++] = static_cast<char>(at[i]);
            }
        }
        at += unit.length;
    }
    out[used] = '\0';
}

} // namespace pcximg::dos
