// The PC's power-on: every device cleared, then what the BIOS's self-test
// leaves: the BIOS data area, the video ROM and the start-up text mode.
#pragma once

#include "pc/video/video.h"

namespace pcximg::pc {

// Power-on state of a PC with the given adapter: start-up text mode, BIOS
// data area, save pointer table in ROM, far heap empty, trap clear. The
// mode set is not reported to the mode-set watcher. Clears the whole record
// first (machine_clear).
void machine_reset(CardKind adapter);
// The same power-on at the cost of what the devices wrote since the last
// one (machine_clear_touched): for a program's start, whose record is all
// zero, and the fuzz targets' inputs.
void machine_reset_touched(CardKind adapter);

} // namespace pcximg::pc
