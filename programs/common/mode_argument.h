// The video mode argument of the display programs, and their usage texts.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int16_t MODE_ARGUMENT_LIMIT = 32767;

// Reads a decimal mode number: leading blanks and tabs skipped, an optional
// sign, then digits up to the first non-digit; no digits read as 0. 1 and
// *mode when the number is one the programs show (4-6, 13-19), else 0. A
// number too large for 16 bits is refused rather than wrapped into range.
inline int parse_mode_argument(const char* text, int16_t* mode) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    int sign = 1;
    if (*text == '+' || *text == '-') {
        sign = *text == '-' ? -1 : 1;
        ++text;
    }
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > MODE_ARGUMENT_LIMIT) {
            return 0;
        }
    }
    value *= sign;
    if (!((value >= 4 && value <= 6) || (value >= 13 && value <= 19))) {
        return 0;
    }
    *mode = static_cast<int16_t>(value);
    return 1;
}

// Writes a table of text pieces, ended by a null entry.
inline void write_text_table(const char* const* pieces, std::FILE* stream) {
    for (; *pieces != nullptr; ++pieces) {
        std::fputs(*pieces, stream);
    }
}
