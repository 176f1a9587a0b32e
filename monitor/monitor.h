// The emulated monitor: turns the adapter's state into the picture a real
// monitor would show and shows it where PCXIMG_SCREEN says:
//   png:PATH  the picture on the screen is written to PATH each time the
//             start-up mode is restored after a graphics mode
//   tty       a terminal view in 24-bit colour (alternate screen)
//   window    an SDL2 window (when built with SDL2)
//   none      nothing is shown
//   auto      window, else tty when stdin and stdout are terminals, else none
// Several may be combined with commas, for example "tty,png:shot.png".
#pragma once

namespace pcximg::pc {

// Parses a PCXIMG_SCREEN value (null means "auto") and has the machine
// tell the monitor of every mode set from then on. On a bad value writes a
// message naming the variable and its accepted values to standard error and
// returns 0.
int monitor_configure(const char* setting, const char* program_name);
// What the monitor does at a mode set, as the machine reports it: just
// before the mode changes and memory is cleared, and just after the new mode
// is in place.
void monitor_mode_leaving();
void monitor_mode_entered();
// Called by the console over and over while the program waits for a key.
void monitor_waiting_for_key();
// A keystroke typed into the monitor's window: 1 and the key, or 0.
int monitor_take_key(int* key);
// 1 while a window shows the screen: the console then waits for the window
// even after standard input has ended.
int monitor_window_open();
// 0 when a PNG picture could not be written since monitor_configure (the
// program then ends with status 2), else 1.
int monitor_wrote_everything();
// Gives the terminal and the window back; safe to call more than once.
void monitor_close();

} // namespace pcximg::pc
