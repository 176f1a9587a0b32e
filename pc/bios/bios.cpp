// Interrupt 10h of the emulated PC: which functions each adapter's BIOS
// has. The PC BIOS (CGA, Hercules) knows AH=00h-0Fh; the IBM EGA BIOS adds
// AH=10h-13h and hands the rest to the PC BIOS, which ignores them; the
// VGA BIOS adds the DAC functions and AH=1Bh. Unknown functions return the
// registers unchanged.
#include "pc/bios/bios.h"

#include "pc/bios/bda_access.h"
#include "pc/bios/bios_colour.h"
#include "pc/bios/bios_mode_set.h"
#include "pc/bios/bios_palette.h"
#include "pc/bios/bios_state.h"

namespace pcximg::pc {

namespace {

constexpr uint8_t MODE_KEEP_MEMORY = 0x80; // AL bit 7 on the EGA and VGA
constexpr uint8_t MODE_NUMBER = 0x7F;

void set_mode(Int10Registers* registers) {
    if (ega_vga_installed()) {
        bios_mode_set(registers->al & MODE_NUMBER, (registers->al & MODE_KEEP_MEMORY) == 0, true);
    } else {
        bios_mode_set(registers->al, true, true);
    }
}

void get_mode(Int10Registers* registers) {
    uint8_t mode = bda_byte(BDA_VIDEO_MODE);
    if (ega_vga_installed()) {
        mode |= bda_byte(BDA_VIDEO_CONTROL) & CONTROL_NOT_CLEARED;
    }
    registers->al = mode;
    registers->ah = static_cast<uint8_t>(bda_word(BDA_COLUMNS));
    registers->bh = bda_byte(BDA_ACTIVE_PAGE);
}

} // namespace

void bios_int10(Int10Registers* registers) {
    switch (registers->ah) {
    case INT10_SET_MODE: set_mode(registers); break;
    case INT10_SET_COLOUR: bios_set_colour(registers); break;
    case INT10_GET_MODE: get_mode(registers); break;
    case INT10_PALETTE:
        if (ega_vga_installed()) {
            bios_palette_function(registers);
        }
        break;
    case INT10_STATE_INFORMATION:
        if (the_machine.adapter == CARD_VGA) {
            bios_state_information(registers);
        }
        break;
    default: break;
    }
}

} // namespace pcximg::pc
