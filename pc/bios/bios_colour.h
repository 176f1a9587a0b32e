// Interrupt 10h AH=0Bh: set colour palette.
#pragma once

#include "pc/bios/int10.h"

namespace pcximg::pc {

void bios_set_colour(Int10Registers* registers);

} // namespace pcximg::pc
