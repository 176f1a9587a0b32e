// The mode set of interrupt 10h AH=00h, as the PC BIOS does it on a CGA
// and a Hercules card (whose graphics mode the card's own set-up adds) and
// as the IBM EGA and VGA BIOS do it.
#include "pc/bios/bios_data_area.h"
#include "pc/bios/bios_internal.h"
#include "monitor/monitor.h"
#include "pc/video/video.h"

namespace {

constexpr int16_t LAST_CGA_MODE = 7; // 0040:0065h/0066h belong to modes 0-7
constexpr uint16_t PORT_CGA_MODE_CONTROL = 0x3D8;
constexpr uint16_t PORT_CGA_COLOUR_SELECT = 0x3D9;
constexpr int CURSOR_POSITION_BYTES = 16;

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
    if (setup->mode <= LAST_CGA_MODE) {
        bda_set_byte(BDA_MODE_CONTROL, setup->mode_control);
        bda_set_byte(BDA_COLOUR_SELECT, setup->colour_select);
    }
}

void set_cga_mode(const ModeSetup* setup) {
    store_common_data(setup, setup->cga_page_length);
    port_write_byte(PORT_CGA_MODE_CONTROL, setup->mode_control);
    port_write_byte(PORT_CGA_COLOUR_SELECT, setup->colour_select);
    cga_clear_memory(setup);
}

// The PC BIOS knows mode 7 only; 720 x 348 graphics is the card's own
// set-up through its ports and leaves the BIOS data area alone.
void set_hercules_mode(const ModeSetup* setup) {
    if (setup->mode == MODE_HERCULES_GRAPHICS) {
        hercules_enter_graphics();
        return;
    }
    store_common_data(setup, setup->cga_page_length);
    hercules_enter_text();
}

void load_palette(const ModeSetup* setup) {
    EgaVgaState& card = the_machine.ega_vga;
    for (int i = 0; i < 16; ++i) {
        card.palette[i] = setup->palette[i];
        save_area_store(static_cast<uint8_t>(i), setup->palette[i]);
    }
    card.overscan = 0;
    save_area_store(SAVE_OVERSCAN, 0);
}

void load_dac(const ModeSetup* setup) {
    EgaVgaState& card = the_machine.ega_vga;
    card.pel_mask = 0xFF;
    card.dac_write_index = 0;
    card.dac_component = 0;
    const int count = dac_default_count(setup->dac);
    for (int i = 0; i < count; ++i) {
        dac_default_colour(setup->dac, i, card.dac[i]);
    }
}

void set_ega_vga_mode(const ModeSetup* setup, bool clear_memory) {
    store_common_data(setup, setup->page_length);
    const uint8_t control = bda_byte(BDA_VIDEO_CONTROL);
    bda_set_byte(BDA_VIDEO_CONTROL,
                 static_cast<uint8_t>(clear_memory ? control & ~CONTROL_NOT_CLEARED : control | CONTROL_NOT_CLEARED));
    bda_set_byte(BDA_ROWS, static_cast<uint8_t>(setup->rows - 1));
    bda_set_word(BDA_CHARACTER_HEIGHT, setup->character_height);
    ega_vga_load_mode_registers(setup);
    const bool vga = the_machine.adapter == ADAPTER_VGA;
    const bool load_defaults = !vga || (bda_byte(BDA_VGA_OPTIONS) & OPTIONS_NO_PALETTE_LOADING) == 0;
    if (load_defaults) {
        load_palette(setup);
        if (vga) {
            load_dac(setup);
        }
    }
    if (clear_memory) {
        ega_vga_clear_memory(setup);
    }
}

} // namespace

int bios_mode_set(int16_t mode, bool clear_memory, bool tell_monitor) {
    const ModeSetup* setup = mode_setup(the_machine.adapter, mode);
    if (setup == nullptr) {
        return 0;
    }
    if (tell_monitor) {
        monitor_mode_leaving();
    }
    the_machine.mode = mode;
    switch (the_machine.adapter) {
    case ADAPTER_VGA:
    case ADAPTER_EGA: set_ega_vga_mode(setup, clear_memory); break;
    case ADAPTER_CGA: set_cga_mode(setup); break;
    case ADAPTER_HERCULES: set_hercules_mode(setup); break;
    }
    if (tell_monitor) {
        monitor_mode_entered();
    }
    return 1;
}

int bios_set_mode(int16_t mode) { return bios_mode_set(mode, true, true); }
