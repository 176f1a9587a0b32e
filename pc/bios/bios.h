// The video BIOS of the emulated PC (interrupt 10h) and its mode set.
#pragma once

#include <cstdint>

#include "pc/bios/int10.h"

namespace pcximg::pc {

// Interrupt 10h. Functions the emulated adapter lacks do nothing, as on the
// real card.
void bios_int10(Int10Registers* registers);
// The BIOS mode set (AH=00h) for BIOS modes, and the Hercules set-up for
// mode 255 on a Hercules card. Clears video memory and loads the mode's
// default palette registers (and, on a VGA, DAC). 1 when the adapter is now
// in the mode, 0 when it does not support it (nothing changes then).
int bios_set_mode(int16_t mode);

} // namespace pcximg::pc
