// The start and end of a program run on the emulated PC.
#pragma once

namespace pcximg::dos {

// Program start: reads PCXIMG_ADAPTER (vga, ega, cga, hercules; default vga)
// and PCXIMG_SCREEN (the monitor) and powers on. On a bad value writes a
// message naming the variable and its accepted values to standard error and
// returns 0 (the program then ends with status 2).
int machine_boot(const char* program_name);
// Program end: the monitor gives the terminal back.
void machine_shutdown();

} // namespace pcximg::dos
