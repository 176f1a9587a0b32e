// The fault trap: accesses by the system's code that real hardware would
// not survive: outside the emulated memory, across a segment's end, into
// ROM for a write, or into video memory outside the current mode's window.
// Under PCXIMG_TRAP_ABORTS (the sanitizer build) the first one aborts.
#pragma once

#include <cstdint>

namespace pcximg::pc {

struct FaultTrap {
    long long count;
    uint32_t first_address;
};

void trap_record(uint32_t linear_address);
long long trap_count();
// Power-on: nothing recorded.
void trap_clear();

} // namespace pcximg::pc
