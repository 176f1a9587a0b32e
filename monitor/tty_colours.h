// The colours the terminal view can send: which a terminal advertises, the
// nearest one it has to a picture's colour, and the sequence that selects it.
#pragma once

#include <cstdint>
#include <string>

namespace pcximg::pc {

// 24-bit colour; xterm's 256-colour palette, of which the view uses the
// 6 x 6 x 6 cube and the grey ramp (entries 16-255), whose colours every
// such terminal shares; or the 16 ANSI colours, taken as the PC's 16 (the
// Linux console's palette).
enum TtyColours { TTY_24_BIT, TTY_256_COLOURS, TTY_16_COLOURS };

// What a terminal advertises through COLORTERM and TERM (null: unset):
// 24-bit when COLORTERM is truecolor or 24bit, or TERM names direct colour
// or a terminal that always shows 24-bit colour; 256 colours when TERM names
// them; else 16.
TtyColours tty_colours_advertised(const char* colorterm, const char* term);

// The code of the colour nearest to 0xRRGGBB: the colour itself (24-bit),
// a palette entry 16-255, or an ANSI colour 0-15. Always below 2^24.
uint32_t tty_colour_code(uint32_t rgb, TtyColours colours);

// Appends the sequence that makes `code` the foreground or the background.
void tty_append_colour(std::string& output, bool foreground, uint32_t code, TtyColours colours);

} // namespace pcximg::pc
