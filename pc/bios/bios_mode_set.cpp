// The mode set of interrupt 10h AH=00h, as the PC BIOS does it on a CGA
// and a Hercules card (whose graphics mode the card's own set-up adds) and
// as the IBM EGA and VGA BIOS do it: through the adapter's ports.
#include "pc/bios/bios_mode_set.h"

#include "pc/bios/bda_access.h"
#include "pc/bios/bios.h"
#include "pc/bios/bios_dac_tables.h"
#include "pc/bios/bios_ports.h"
#include "pc/bios/bios_save_area.h"
#include "pc/video/mode_table.h"
#include "pc/video_bus.h"

namespace pcximg::pc {

namespace {

constexpr int CURSOR_POSITION_BYTES = 16;
constexpr uint8_t PEL_MASK_ALL = 0xFF;
constexpr uint8_t BIT_MASK_ALL = 0xFF;

// What every BIOS stores: mode, columns, page length and start, cursors,
// active page, CRTC port and, for modes 0-7, the 3x8h/3D9h values.
void store_common_data(const ModeSetup* setup, uint16_t page_length) {
    bda_set_byte(BDA_VIDEO_MODE, static_cast<uint8_t>(setup->mode));
    bda_set_word(BDA_COLUMNS, setup->columns);
    bda_set_word(BDA_PAGE_LENGTH, page_length);
    bda_set_word(BDA_PAGE_START, 0);
    for (int i = 0; i < CURSOR_POSITION_BYTES; ++i) {
        bda_set_byte(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + i), 0);
    }
    bda_set_byte(BDA_ACTIVE_PAGE, 0);
    bda_set_word(BDA_CRTC_PORT, setup->crtc_port);
    if (setup->mode <= MODE_LAST_CGA) {
        bda_set_byte(BDA_MODE_CONTROL, setup->mode_control);
        bda_set_byte(BDA_COLOUR_SELECT, setup->colour_select);
    }
}

void set_cga_mode(const ModeSetup* setup) {
    store_common_data(setup, setup->cga_page_length);
    port_write_byte(CGA_PORT_MODE_CONTROL, setup->mode_control);
    port_write_byte(CGA_PORT_COLOUR_SELECT, setup->colour_select);
    cga_clear_memory(&the_machine.cga, mode_is_graphics(setup));
}

// The PC BIOS knows mode 7 only; 720 x 348 graphics is the card's own
// set-up through its ports, as Hercules programs do it (both pages mapped,
// graphics with the picture off while memory is cleared, then page 0
// shown), and leaves the BIOS data area alone. Back in text the switch
// maps text only (B8000h left free for a colour card), with blinking, the
// PC BIOS's mode 7 value.
void set_hercules_mode(const ModeSetup* setup) {
    if (setup->mode == MODE_HERCULES_GRAPHICS) {
        port_write_byte(HERCULES_PORT_CONFIG, HERCULES_CONFIG_ALLOW_GRAPHICS | HERCULES_CONFIG_MAP_PAGE_1);
        port_write_byte(HERCULES_PORT_MODE_CONTROL, HERCULES_MODE_GRAPHICS);
        hercules_clear_memory(&the_machine.hercules, true);
        port_write_byte(HERCULES_PORT_MODE_CONTROL, HERCULES_MODE_GRAPHICS | HERCULES_MODE_VIDEO_ON);
        return;
    }
    store_common_data(setup, setup->cga_page_length);
    port_write_byte(HERCULES_PORT_CONFIG, 0x00);
    port_write_byte(HERCULES_PORT_MODE_CONTROL,
                    HERCULES_MODE_HIGH_RESOLUTION | HERCULES_MODE_VIDEO_ON | HERCULES_MODE_BLINK);
    hercules_clear_memory(&the_machine.hercules, false);
}

// Sequencer, misc output and Graphics Controller: write mode 0, read mode
// 0, no set/reset, no rotation, all bits, the mode's planes and memory map.
void load_mode_registers(const ModeSetup* setup, bool vga) {
    const uint8_t sequencer[SEQUENCER_REGISTERS] = {SEQ_NOT_IN_RESET,
                                                    vga ? setup->clocking_mode : setup->ega_clocking_mode,
                                                    setup->map_mask, 0x00, setup->memory_mode};
    for (int i = 0; i < SEQUENCER_REGISTERS; ++i) {
        bios_write_indexed(PORT_SEQUENCER_INDEX, static_cast<uint8_t>(i), sequencer[i]);
    }
    port_write_byte(PORT_MISC_OUTPUT, vga ? setup->misc_output : setup->ega_misc_output);
    uint8_t graphics[GRAPHICS_REGISTERS] = {};
    graphics[GC_MODE] = setup->graphics_mode;
    graphics[GC_MISC] = setup->graphics_misc;
    graphics[GC_COLOUR_DONT_CARE] = vga ? setup->colour_dont_care : setup->ega_colour_dont_care;
    graphics[GC_BIT_MASK] = BIT_MASK_ALL;
    for (int i = 0; i < GRAPHICS_REGISTERS; ++i) {
        bios_write_indexed(PORT_GRAPHICS_INDEX, static_cast<uint8_t>(i), graphics[i]);
    }
}

// The attribute registers of the mode; with load_palette also the palette
// registers and the overscan (0), which go to the save area too.
void load_attributes(const ModeSetup* setup, bool load_palette) {
    if (load_palette) {
        const uint8_t overscan = 0;
        bios_write_attributes(0, setup->palette, PALETTE_REGISTERS);
        bios_write_attributes(ATTRIBUTE_OVERSCAN, &overscan, 1);
        for (int i = 0; i < PALETTE_REGISTERS; ++i) {
            save_area_store(static_cast<uint8_t>(i), setup->palette[i]);
        }
        save_area_store(SAVE_OVERSCAN, overscan);
    }
    const uint8_t colour_select = 0;
    bios_write_attributes(ATTRIBUTE_MODE_CONTROL, &setup->attribute_mode, 1);
    bios_write_attributes(ATTRIBUTE_PLANE_ENABLE, &setup->colour_plane_enable, 1);
    bios_write_attributes(ATTRIBUTE_COLOUR_SELECT, &colour_select, 1);
}

void load_dac(const ModeSetup* setup) {
    port_write_byte(PORT_PEL_MASK, PEL_MASK_ALL);
    uint8_t rgb[DAC_ENTRIES * 3];
    const int count = dac_default_count(setup->dac);
    for (int i = 0; i < count; ++i) {
        dac_default_colour(setup->dac, i, &rgb[3 * i]);
    }
    bios_write_dac(0, rgb, count);
}

void set_ega_vga_mode(const ModeSetup* setup, bool clear_memory) {
    store_common_data(setup, setup->page_length);
    const uint8_t control = bda_byte(BDA_VIDEO_CONTROL);
    bda_set_byte(BDA_VIDEO_CONTROL,
                 static_cast<uint8_t>(clear_memory ? control & ~CONTROL_NOT_CLEARED : control | CONTROL_NOT_CLEARED));
    bda_set_byte(BDA_ROWS, static_cast<uint8_t>(setup->rows - 1));
    bda_set_word(BDA_CHARACTER_HEIGHT, setup->character_height);
    const bool vga = the_machine.adapter == CARD_VGA;
    const bool load_defaults = !vga || (bda_byte(BDA_VGA_OPTIONS) & OPTIONS_NO_PALETTE_LOADING) == 0;
    load_mode_registers(setup, vga);
    load_attributes(setup, load_defaults);
    if (load_defaults && vga) {
        load_dac(setup);
    }
    if (clear_memory) {
        ega_vga_clear_memory(&the_machine.ega_vga, mode_is_graphics(setup));
    }
}

} // namespace

int bios_mode_set(int16_t mode, bool clear_memory, bool tell_watcher) {
    const ModeSetup* setup = mode_setup(the_machine.adapter, mode);
    if (setup == nullptr) {
        return 0;
    }
    if (tell_watcher) {
        machine_mode_leaving();
    }
    the_machine.mode = mode;
    switch (the_machine.adapter) {
    case CARD_VGA:
    case CARD_EGA: set_ega_vga_mode(setup, clear_memory); break;
    case CARD_CGA: set_cga_mode(setup); break;
    case CARD_HERCULES: set_hercules_mode(setup); break;
    }
    if (tell_watcher) {
        machine_mode_entered();
    }
    return 1;
}

int bios_set_mode(int16_t mode) { return bios_mode_set(mode, true, true); }

} // namespace pcximg::pc
