// Power-on: the machine record cleared, then the BIOS data area and video
// ROM of the installed adapter, then the start-up mode.
#include "pc/bios/power_on.h"

#include "pc/bios/bda_access.h"
#include "pc/bios/bios_mode_set.h"
#include "pc/bios/bios_rom.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"

namespace pcximg::pc {

namespace {

constexpr uint8_t EGA_SWITCHES_ENHANCED_DISPLAY = 0x09;

// The BIOS's part: the data area, the video ROM and the start-up mode.
void bios_power_on(CardKind adapter) {
    const bool mono = adapter == CARD_HERCULES;
    bda_set_word(BDA_EQUIPMENT, mono ? EQUIPMENT_MONO_80 : EQUIPMENT_COLOUR_80);
    if (ega_vga_installed()) {
        bios_rom_install(adapter == CARD_VGA);
        bda_set_byte(BDA_VIDEO_CONTROL, CONTROL_MEMORY_256K);
        bda_set_byte(BDA_VIDEO_SWITCHES, EGA_SWITCHES_ENHANCED_DISPLAY);
        if (adapter == CARD_VGA) {
            bda_set_byte(BDA_VGA_OPTIONS, OPTIONS_VGA_ACTIVE | OPTIONS_400_LINES);
            bda_set_byte(BDA_DISPLAY_COMBINATION, 0);
        }
        memory_write_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER),
                                 far_pointer(VIDEO_ROM_SEGMENT, ROM_SAVE_POINTER_TABLE));
    }
    the_machine.start_mode = mono ? MODE_MONO_TEXT : MODE_COLOUR_TEXT;
    bios_mode_set(the_machine.start_mode, true, false);
}

} // namespace

void machine_reset(CardKind adapter) {
    machine_clear(adapter);
    bios_power_on(adapter);
}

void machine_reset_touched(CardKind adapter) {
    machine_clear_touched(adapter);
    bios_power_on(adapter);
}

} // namespace pcximg::pc
