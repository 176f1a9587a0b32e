// Interrupt 10h AH=10h: palette registers (EGA and VGA) and DAC (VGA).
#pragma once

#include "pc/bios/int10.h"

namespace pcximg::pc {

void bios_palette_function(Int10Registers* registers);

} // namespace pcximg::pc
