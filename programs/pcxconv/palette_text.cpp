// Both formats are read line by line within the bytes given, so a file
// without a final newline, with CR LF lines or with a NUL in it is read
// without running past its end.
#include "programs/pcxconv/palette_text.h"

#include <cstring>

namespace {

constexpr char JASC_MAGIC[] = "JASC-PAL";
constexpr char GIMP_MAGIC[] = "GIMP Palette";

// A read position in text that need not end in a NUL: `at` is the offset of the next unread byte,
// moved on by next_line. The lines handed out point into `text` and are not copied, so the buffer
// has to outlive them.
struct Lines {
    const char* text;
    size_t size;
    size_t at;
};

// The next line without its CR LF or LF; 0 at the end of the text.
int next_line(Lines* lines, const char** line, size_t* length) {
    if (lines->at >= lines->size) {
        return 0;
    }
    const char* start = lines->text + lines->at;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', lines->size - lines->at));
    size_t end = newline != nullptr ? static_cast<size_t>(newline - start) : lines->size - lines->at;
    // The position moves on before the CR is trimmed: for "0100\r\n" `end` is 5, `at` advances by
    // 6 and the length handed out is 4. A final newline leaves `at` equal to `size`, so no empty
    // extra line follows it.
    lines->at += end + (newline != nullptr ? 1 : 0);
    if (end > 0 && start[end - 1] == '\r') {
        --end;
    }
    *line = start;
    *length = end;
    return 1;
}

int is_blank(char c) { return c == ' ' || c == '\t'; }

// A decimal number from `*at` within the line, after blanks: 1 and the value
// (at most `most`), else 0.
int read_number(const char* line, size_t length, size_t* at, int most, int* value) {
    while (*at < length && is_blank(line[*at])) {
        ++*at;
    }
    int number = 0;
    size_t digits = 0;
    while (*at < length && line[*at] >= '0' && line[*at] <= '9') {
        number = number * 10 + (line[*at] - '0');
        // Checked after each digit, so `number` is at most `most` when it is multiplied and cannot
        // overflow: with a limit of 1 << 16 the largest value formed is 655369.
        if (number > most) {
            return 0;
        }
        ++*at;
        ++digits;
    }
    *value = number;
    // Without a digit, as at the end of the line or before a minus sign, the result is 0 although
    // `*value` has been set.
    return digits > 0;
}

int only_blanks_from(const char* line, size_t length, size_t at) {
    while (at < length && is_blank(line[at])) {
        ++at;
    }
    return at == length;
}

int starts_with(const char* text, size_t size, const char* word) {
    const size_t length = std::strlen(word);
    return size >= length && std::memcmp(text, word, length) == 0;
}

int line_is(const char* line, size_t length, const char* word) {
    return length == std::strlen(word) && std::memcmp(line, word, length) == 0;
}

// Three components 0-255 from the start of the line; what follows must be
// a blank (GIMP: a name) or nothing.
int read_triple(const char* line, size_t length, uint8_t* rgb, int name_allowed) {
    size_t at = 0;
    for (int c = 0; c < 3; ++c) {
        int value = 0;
        if (!read_number(line, length, &at, 255, &value)) {
            return 0;
        }
        // A number has to end at a blank or at the end of the line, so "255,0,0" and "12abc" are
        // refused, and so is a name that touches the last number, as in "0 0 0Black".
        if (at < length && !is_blank(line[at])) {
            return 0;
        }
        rgb[c] = static_cast<uint8_t>(value);
    }
    return name_allowed || only_blanks_from(line, length, at);
}

} // namespace

// Compares just the first bytes, so "JASC-PAL2" is accepted here and then refused by the parser,
// which wants the whole first line to match.
int is_jasc_palette(const char* text, size_t size) { return starts_with(text, size, JASC_MAGIC); }
int is_gimp_palette(const char* text, size_t size) { return starts_with(text, size, GIMP_MAGIC); }

// Sets the general reason first and replaces it where a closer one is known, so `*reason` has a
// meaning only when the result is 0. Colours go straight into out->rgb and `entries` is set last:
// a failure can leave some colours overwritten beside the old count.
int parse_jasc_palette(const char* text, size_t size, PaletteFile* out, const char** reason) {
    Lines lines{text, size, 0};
    const char* line = nullptr;
    size_t length = 0;
    *reason = "damaged JASC-PAL palette (it needs the lines JASC-PAL, 0100, the count and the colours)";
    if (!next_line(&lines, &line, &length) || !line_is(line, length, JASC_MAGIC) ||
        !next_line(&lines, &line, &length) || !line_is(line, length, "0100") || !next_line(&lines, &line, &length)) {
        return 0;
    }
    size_t at = 0;
    int count = 0;
    // The limit is far above 256 so that a count of 300 gets through to the message about the
    // number of colours; 70000 fails here with the general one.
    if (!read_number(line, length, &at, 1 << 16, &count) || !only_blanks_from(line, length, at)) {
        return 0;
    }
    if (count < 1 || count > PALETTE_MOST_COLOURS) {
        *reason = "a JASC-PAL palette of more than 256 colours, or of none";
        return 0;
    }
    for (int k = 0; k < count; ++k) {
        if (!next_line(&lines, &line, &length) || !read_triple(line, length, out->rgb + 3 * k, 0)) {
            *reason =
                "damaged JASC-PAL palette (fewer colours than its count, or a colour that is not three "
                "numbers 0-255)";
            return 0;
        }
    }
    // Blank lines after the last colour are accepted; between the colours they are not, since
    // read_triple finds no number in them.
    while (next_line(&lines, &line, &length)) {
        if (!only_blanks_from(line, length, 0)) {
            *reason = "damaged JASC-PAL palette (more colours than its count)";
            return 0;
        }
    }
    out->entries = count;
    return 1;
}

int parse_gimp_palette(const char* text, size_t size, PaletteFile* out, const char** reason) {
    Lines lines{text, size, 0};
    const char* line = nullptr;
    size_t length = 0;
    if (!next_line(&lines, &line, &length) || !line_is(line, length, GIMP_MAGIC)) {
        *reason = "damaged GIMP palette (its first line is not \"GIMP Palette\")";
        return 0;
    }
    int count = 0;
    while (next_line(&lines, &line, &length)) {
        // The blank test comes first because line[0] may not be read when the line is empty. These
        // lines are skipped wherever they stand, between colours too.
        if (only_blanks_from(line, length, 0) || line[0] == '#' || starts_with(line, length, "Name:") ||
            starts_with(line, length, "Columns:")) {
            continue;
        }
        // Tested before the colour is read, because read_triple would otherwise write a 257th
        // entry beyond the table.
        if (count == PALETTE_MOST_COLOURS) {
            *reason = "a GIMP palette of more than 256 colours";
            return 0;
        }
        if (!read_triple(line, length, out->rgb + 3 * count, 1)) {
            *reason = "damaged GIMP palette (a colour line that is not three numbers 0-255 and a name)";
            return 0;
        }
        ++count;
    }
    if (count == 0) {
        *reason = "a GIMP palette without colours";
        return 0;
    }
    out->entries = count;
    return 1;
}
