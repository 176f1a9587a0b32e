/*
 * Plays the part of a terminal: it turns a program's output bytes into a grid of cells with a
 * cursor and current colours, which a test can then examine. terminal_feed splits the bytes into
 * control sequences and characters; the sequences change the state in TerminalScreen, and the
 * characters are stored with the colours in force at that moment. That state lasts from one call
 * to the next, so output may be fed in several pieces. Sequences it does not handle are noted in
 * the screen's unknown list, and reading goes on.
 */
#include "tests/monitor/terminal_screen.h"

#include <cstdlib>

namespace {

// Splits at semicolons, an empty field counting as 0: "1;;3" gives 1, 0, 3. Empty text still gives
// one 0, so callers may read the first value without checking the size.
std::vector<int> parameters(const std::string& text) {
    std::vector<int> values;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t semicolon = text.find(';', start);
        const std::string field =
            text.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        values.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
        if (semicolon == std::string::npos) {
            break;
        }
        start = semicolon + 1;
    }
    return values;
}

// Codes apply from left to right, so a 0 undoes the colours before it but not those after it. A
// sequence with no parameters arrives as a single 0 and resets both.
void select_graphic_rendition(TerminalScreen& screen, const std::vector<int>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == 0) {
            screen.foreground = DEFAULT_COLOUR;
            screen.background = DEFAULT_COLOUR;
        } else if ((values[i] == 38 || values[i] == 48) && i + 4 < values.size() && values[i + 1] == 2) {
            const uint32_t colour = static_cast<uint32_t>((values[i + 2] << 16) | (values[i + 3] << 8) | values[i + 4]);
            (values[i] == 38 ? screen.foreground : screen.background) = colour;
            // Steps over the 2 and the three components, which would otherwise be taken for codes
            // of their own; the loop itself steps over the 38 or 48.
            i += 4;
        } else if ((values[i] == 38 || values[i] == 48) && i + 2 < values.size() && values[i + 1] == 5 &&
                   values[i + 2] >= 0 && values[i + 2] <= 255) {
            (values[i] == 38 ? screen.foreground : screen.background) = PALETTE_COLOUR | values[i + 2];
            i += 2;
        } else if (values[i] >= 30 && values[i] <= 37) {
            screen.foreground = ANSI_COLOUR | (values[i] - 30);
        } else if (values[i] >= 90 && values[i] <= 97) {
            // The bright colours follow the eight normal ones, so code 91 becomes number 9.
            screen.foreground = ANSI_COLOUR | (values[i] - 90 + 8);
        } else if (values[i] >= 40 && values[i] <= 47) {
            screen.background = ANSI_COLOUR | (values[i] - 40);
        } else if (values[i] >= 100 && values[i] <= 107) {
            screen.background = ANSI_COLOUR | (values[i] - 100 + 8);
        } else {
            screen.unknown.push_back("SGR " + std::to_string(values[i]));
        }
    }
}

void control_sequence(TerminalScreen& screen, const std::string& body, char final) {
    const bool private_mode = !body.empty() && body[0] == '?';
    // The question mark is cut off first, as the number behind it would otherwise be read as 0.
    const std::vector<int> values = parameters(private_mode ? body.substr(1) : body);
    if (final == 'H' && !private_mode) {
        // Positions count from 1 in the sequence and from 0 here, and a missing or zero one means
        // 1: "5;10" is row 4, column 9, and an empty body is the top left corner.
        screen.cursor_row = (values.size() > 0 && values[0] > 0 ? values[0] : 1) - 1;
        screen.cursor_column = (values.size() > 1 && values[1] > 0 ? values[1] : 1) - 1;
    } else if (final == 'J' && values[0] == 2) {
        for (TerminalCell& cell : screen.cells) {
            // An erased cell takes the background in force for both of its colours, so a colour
            // selected before the clear fills the screen.
            cell = TerminalCell{false, false, screen.background, screen.background, ' '};
        }
        ++screen.clears;
    } else if (final == 'K' && values[0] == 2 && screen.cursor_row < screen.rows) {
        for (int column = 0; column < screen.columns; ++column) {
            screen.cells[static_cast<size_t>(screen.cursor_row * screen.columns + column)] =
                TerminalCell{false, false, screen.background, screen.background, ' '};
        }
    } else if (final == 'm') {
        select_graphic_rendition(screen, values);
    } else if ((final == 'h' || final == 'l') && private_mode && values[0] == 1049) {
        screen.alternate_screen = final == 'h';
    } else if ((final == 'h' || final == 'l') && private_mode && values[0] == 25) {
        screen.cursor_visible = final == 'h';
    } else {
        screen.unknown.push_back("CSI " + body + final);
    }
}

void put_character(TerminalScreen& screen, bool half_block, char character) {
    if (screen.cursor_row < screen.rows && screen.cursor_column < screen.columns) {
        screen.cells[static_cast<size_t>(screen.cursor_row * screen.columns + screen.cursor_column)] =
            TerminalCell{true, half_block, screen.foreground, screen.background, half_block ? ' ' : character};
    } else {
        screen.unknown.push_back("character outside the screen");
    }
    // The cursor moves on without wrapping, even past the right edge, so each further character
    // there is noted as outside and still counted.
    ++screen.cursor_column;
    ++screen.cells_written;
}

} // namespace

void terminal_feed(TerminalScreen& screen, const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            // Digits, semicolons and the question mark lie below 0x40, so the first byte from 0x40
            // to 0x7E ends the sequence and names its action.
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) {
                ++end;
            }
            if (end == bytes.size()) {
                screen.unknown.push_back("cut sequence");
                // The part read so far is not kept for the next call, so a caller must not split a
                // sequence between two calls.
                return;
            }
            control_sequence(screen, bytes.substr(i + 2, end - i - 2), bytes[end]);
            i = end + 1;
        } else if (bytes.compare(i, 3, "\xe2\x96\x80") == 0) {
            // These three bytes are one character in UTF-8, the upper half block, and so fill a
            // single cell.
            put_character(screen, true, ' ');
            i += 3;
        } else {
            put_character(screen, false, bytes[i]);
            ++i;
        }
    }
}
