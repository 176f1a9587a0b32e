// The DOS console of the emulated PC: the keyboard calls of interrupt 21h.
//
// Keystrokes come from standard input. A terminal is put into raw mode
// without echo while the program waits and always restored, also when the
// program is ended by a signal. From a pipe or a file each byte is a
// keystroke, and the end of input counts as one, so a waiting program never
// hangs on a closed input. A window of the monitor may also deliver keys.
#pragma once

// Interrupt 21h AH=0Bh: FFh when a keystroke is waiting, else 00h. Blocks
// briefly when none is, so a polling loop does not spin a CPU.
int console_key_waiting();
// Interrupt 21h AH=08h: the next keystroke (0-255) without echo; waits for it.
int console_read_key();
