// Interrupt 10h AH=1Bh (VGA): functionality and state information, a
// record of the current mode written to ES:DI.
#include "pc/bios/bios_state.h"

#include <cstring>

#include "pc/bios/bda_access.h"
#include "pc/bios/bios_rom.h"
#include "pc/bios/bios_save_area.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"

namespace pcximg::pc {

namespace {

constexpr uint8_t FUNCTION_DONE = 0x1B;
constexpr uint8_t DISPLAY_VGA_COLOUR = 0x08;
constexpr uint8_t MEMORY_256K = 0x03;
constexpr uint8_t FLAG_BLINK = 0x20;
constexpr uint8_t SAVE_AREA_PRESENT = 0x02;

void fill_state(VgaStateInformation* state) {
    const ModeSetup* setup = mode_setup(the_machine.adapter, the_machine.mode);
    // Fields not assigned below, such as the alternate display code, the fonts and the reserved
    // bytes, stay 0 in the record.
    std::memset(state, 0, sizeof *state);
    put_word(state->functionality_offset, ROM_STATIC_FUNCTIONALITY);
    put_word(state->functionality_segment, VIDEO_ROM_SEGMENT);
    state->mode = bda_byte(BDA_VIDEO_MODE);
    put_word(state->columns, bda_word(BDA_COLUMNS));
    put_word(state->page_length, bda_word(BDA_PAGE_LENGTH));
    put_word(state->page_start, bda_word(BDA_PAGE_START));
    std::memcpy(state->cursor_positions, bda(BDA_CURSOR_POSITIONS), sizeof state->cursor_positions);
    put_word(state->cursor_shape, bda_word(BDA_CURSOR_SHAPE));
    state->active_page = bda_byte(BDA_ACTIVE_PAGE);
    put_word(state->crtc_port, bda_word(BDA_CRTC_PORT));
    state->mode_control = bda_byte(BDA_MODE_CONTROL);
    state->colour_select = bda_byte(BDA_COLOUR_SELECT);
    // The data area holds the number of the last row, so a stored 24 is reported as 25.
    state->rows = static_cast<uint8_t>(bda_byte(BDA_ROWS) + 1); // the count itself, as IBM's BIOS stores it
    put_word(state->character_height, bda_word(BDA_CHARACTER_HEIGHT));
    state->display_code = DISPLAY_VGA_COLOUR;
    put_word(state->colours, setup->colours);
    state->pages = setup->pages;
    state->scan_lines = setup->scan_line_code;
    // Blinking is read from the card's own register, not the data area, so a change that a program
    // makes through the ports shows here too.
    state->flags = (the_machine.ega_vga.attribute_mode & ATTRIBUTE_MODE_BLINK) ? FLAG_BLINK : 0;
    state->memory = MEMORY_256K;
    // The ROM's own table names no area, so the flag stays 0 until the save pointer leads to a
    // table that does.
    state->save_area_flags = far_is_null(bios_save_area()) ? 0 : SAVE_AREA_PRESENT;
}

} // namespace

// Only BX=0000h is answered. Any other value returns AL=0 and leaves the buffer at ES:DI
// untouched.
void bios_state_information(Int10Registers* registers) {
    if (registers->bh != 0 || registers->bl != 0) {
        registers->al = 0;
        return;
    }
    // The record is built in host memory and copied out whole, so the same code serves a program
    // buffer and an emulated address.
    VgaStateInformation state;
    fill_state(&state);
    memory_copy(es_plus(registers->es, registers->di), host_pointer(&state), sizeof state);
    registers->al = FUNCTION_DONE;
}

} // namespace pcximg::pc
