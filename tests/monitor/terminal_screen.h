// A small model of a colour terminal, enough to read back what the terminal
// view sends: cursor moves, screen and line clears, colours (24-bit, xterm's
// 256 and the 16 ANSI colours), the alternate screen and cursor visibility,
// and the characters written into cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TerminalCell {
    bool written;        // something was written here since the last clear
    bool half_block;     // the character is U+2580, the upper half block
    uint32_t foreground; // 0xRRGGBB, PALETTE_COLOUR | entry, ANSI_COLOUR | colour, or DEFAULT_COLOUR
    uint32_t background;
    char character; // any other character (one byte)
};

inline constexpr uint32_t DEFAULT_COLOUR = 0xFFFFFFFFu;
inline constexpr uint32_t PALETTE_COLOUR = 0x1000000u; // | 0-255: 38;5;N and 48;5;N
inline constexpr uint32_t ANSI_COLOUR = 0x2000000u;    // | 0-15: 30-37, 90-97, 40-47, 100-107

struct TerminalScreen {
    int columns = 80;
    int rows = 24;
    std::vector<TerminalCell> cells = std::vector<TerminalCell>(80 * 24, TerminalCell{false, false, 0, 0, ' '});
    int cursor_row = 0;
    int cursor_column = 0;
    uint32_t foreground = DEFAULT_COLOUR;
    uint32_t background = DEFAULT_COLOUR;
    bool alternate_screen = false;
    bool cursor_visible = true;
    int cells_written = 0; // characters written by the feeds so far
    int clears = 0;
    std::vector<std::string> unknown; // sequences the model does not know

    TerminalScreen() = default;
    TerminalScreen(int columns_, int rows_)
        : columns(columns_), rows(rows_),
          cells(static_cast<size_t>(columns_ * rows_), TerminalCell{false, false, 0, 0, ' '}) {}
    const TerminalCell& at(int row, int column) const { return cells[static_cast<size_t>(row * columns + column)]; }
    // The characters of a row, as written (blanks where nothing is).
    std::string row_text(int row) const {
        std::string text;
        for (int column = 0; column < columns; ++column) {
            text += at(row, column).character;
        }
        return text;
    }
};

// Interprets the bytes as the terminal would.
void terminal_feed(TerminalScreen& screen, const std::string& bytes);
