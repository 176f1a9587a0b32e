// The keyboard of the DOS console (dos_entry/console.cpp): a keystroke
// taken from standard input (or the monitor's window) by a key test and
// not yet read.
#pragma once

namespace pcximg::pc {

struct ConsoleState {
    int pending_key; // 0-255, or -1 for none
    int input_ended; // standard input is at its end: every wait ends at once
};

} // namespace pcximg::pc
