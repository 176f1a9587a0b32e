// The mode set of interrupt 10h AH=00h.
#pragma once

#include <cstdint>

namespace pcximg::pc {

// Sets `mode` on the installed adapter; clear_memory false keeps video
// memory (AL bit 7 on the EGA and VGA); tell_watcher reports the change
// to the machine's mode-set watcher. 0 when the adapter lacks the mode.
int bios_mode_set(int16_t mode, bool clear_memory, bool tell_watcher);

} // namespace pcximg::pc
