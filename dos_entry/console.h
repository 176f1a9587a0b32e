// The DOS console of the emulated PC: the keyboard calls of interrupt 21h.
//
// Keystrokes come from standard input. A terminal is put into raw mode
// without echo for the whole of a wait, and what is left in its input when
// the wait ends is discarded; it gets its settings back after the wait, at
// the end of the program and when a signal ends or stops it. From a pipe or
// a file each byte is a keystroke, and the end of input counts as one, so a
// waiting program never hangs on a closed input. A window of the monitor
// may also deliver keys; while one is open, only it ends a wait after the
// input has ended.
#pragma once

namespace pcximg::dos {

// Interrupt 21h AH=0Bh: FFh when a keystroke is waiting, else 00h. Blocks
// briefly when none is, so a polling loop does not spin a CPU.
int console_key_waiting();
// Interrupt 21h AH=08h: the next keystroke (0-255) without echo; waits for
// it. This ends the wait.
int console_read_key();
// Ends a wait that is still going (the terminal's settings back); for the
// end of the program.
void console_close();

} // namespace pcximg::dos
