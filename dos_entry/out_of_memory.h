// What happens when a C++ allocation fails (the monitor's containers): the
// program gives the terminal back and removes its temporaries, writes the
// message the programs use for memory that ran out, and ends with status 2,
// instead of an uncaught exception that aborts it with the terminal taken.
#pragma once

namespace pcximg::dos {

// Installs the handler as the C++ new-handler.
void install_out_of_memory_handler();

} // namespace pcximg::dos
