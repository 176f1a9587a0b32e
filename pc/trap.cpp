// The fault trap: the emulator's record of accesses that real hardware
// would not survive (see trap.h).
#include "pc/trap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/machine.h"

namespace pcximg::pc {

void trap_record(uint32_t linear_address) {
    if (the_machine.trap.count == 0) {
        the_machine.trap.first_address = linear_address;
    }
    ++the_machine.trap.count;
#ifdef PCXIMG_TRAP_ABORTS
    std::fprintf(stderr, "emulated PC: access at %05lXh outside the emulated memory or the mode's video window\n",
                 static_cast<unsigned long>(linear_address));
    std::abort();
#endif
}

long long trap_count() { return the_machine.trap.count; }

// Byte for byte as a cleared record holds it, padding included.
void trap_clear() { std::memset(&the_machine.trap, 0, sizeof the_machine.trap); }

} // namespace pcximg::pc
