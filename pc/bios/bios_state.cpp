// Interrupt 10h AH=1Bh (VGA): functionality and state information, a
// 64-byte record of the current mode written to ES:DI.
#include <cstring>

#include "pc/bios/bios_data_area.h"
#include "pc/bios/bios_internal.h"

namespace {

constexpr int STATE_SIZE = 64;
constexpr uint8_t FUNCTION_DONE = 0x1B;
constexpr uint8_t DISPLAY_VGA_COLOUR = 0x08;
constexpr uint8_t MEMORY_256K = 0x03;
constexpr uint8_t FLAG_BLINK = 0x20;
constexpr uint8_t ATTRIBUTE_BLINK = 0x08;
constexpr uint8_t SAVE_AREA_PRESENT = 0x02;

void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void fill_state(uint8_t* state) {
    const ModeSetup* setup = mode_setup(the_machine.adapter, the_machine.mode);
    std::memset(state, 0, STATE_SIZE);
    put_word(state + 0x00, ROM_STATIC_FUNCTIONALITY);
    put_word(state + 0x02, VIDEO_ROM_SEGMENT);
    state[0x04] = bda_byte(BDA_VIDEO_MODE);
    put_word(state + 0x05, bda_word(BDA_COLUMNS));
    put_word(state + 0x07, bda_word(BDA_PAGE_LENGTH));
    put_word(state + 0x09, bda_word(BDA_PAGE_START));
    std::memcpy(state + 0x0B, bda(BDA_CURSOR_POSITIONS), 16);
    put_word(state + 0x1B, bda_word(BDA_CURSOR_SHAPE));
    state[0x1D] = bda_byte(BDA_ACTIVE_PAGE);
    put_word(state + 0x1E, bda_word(BDA_CRTC_PORT));
    state[0x20] = bda_byte(BDA_MODE_CONTROL);
    state[0x21] = bda_byte(BDA_COLOUR_SELECT);
    state[0x22] = static_cast<uint8_t>(bda_byte(BDA_ROWS) + 1); // the count itself, as IBM's BIOS stores it
    put_word(state + 0x23, bda_word(BDA_CHARACTER_HEIGHT));
    state[0x25] = DISPLAY_VGA_COLOUR;
    put_word(state + 0x27, setup->colours);
    state[0x29] = setup->pages;
    state[0x2A] = setup->scan_line_code;
    state[0x2D] = (the_machine.ega_vga.attribute_mode & ATTRIBUTE_BLINK) ? FLAG_BLINK : 0;
    state[0x31] = MEMORY_256K;
    state[0x32] = far_is_null(bios_save_area()) ? 0 : SAVE_AREA_PRESENT;
}

} // namespace

void bios_state_information(Int10Registers* registers) {
    if (registers->bh != 0 || registers->bl != 0) {
        registers->al = 0;
        return;
    }
    uint8_t state[STATE_SIZE];
    fill_state(state);
    memory_copy(es_plus(registers->es, registers->di), host_pointer(state), STATE_SIZE);
    registers->al = FUNCTION_DONE;
}
