/*
 * Ends the program from inside the failing allocation, so operator new neither retries nor throws.
 */
#include "dos_entry/out_of_memory.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "dos/exit_guard.h"
#include "dos/exit_status.h"

namespace pcximg::dos {

namespace {

constexpr char MESSAGE[] = "ERROR: out of memory.\n";

void end_out_of_memory() {
    exit_guard_end();
    // _exit flushes no stdio buffers, so output still held is written here.
    std::fflush(stdout);
    std::fputs(MESSAGE, stderr);
    std::fflush(stderr);
    _exit(EXIT_FAILED);
}

} // namespace

void install_out_of_memory_handler() { std::set_new_handler(end_out_of_memory); }

} // namespace pcximg::dos
