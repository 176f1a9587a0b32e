// The CGA: 16 KB of video memory decoded at B8000h and mirrored up to
// BFFFFh, the mode control register (3D8h) and the colour select register
// (3D9h).
#include <cstring>

#include "pc/machine.h"
#include "pc/video/video.h"

namespace {

constexpr uint32_t CGA_MEMORY_START = 0xB8000;
constexpr uint32_t CGA_MEMORY_MASK = sizeof(CgaState::memory) - 1;
constexpr uint16_t PORT_MODE_CONTROL = 0x3D8;
constexpr uint16_t PORT_COLOUR_SELECT = 0x3D9;

bool decoded(uint32_t linear) { return linear >= CGA_MEMORY_START && linear < VIDEO_MEMORY_END; }

} // namespace

uint8_t cga_read_byte(uint32_t linear) {
    return decoded(linear) ? the_machine.cga.memory[(linear - CGA_MEMORY_START) & CGA_MEMORY_MASK] : 0xFF;
}

void cga_write_byte(uint32_t linear, uint8_t value) {
    if (decoded(linear)) {
        const uint32_t offset = (linear - CGA_MEMORY_START) & CGA_MEMORY_MASK;
        the_machine.cga.memory[offset] = value;
        touch(&the_machine.cga.memory_touched, offset, offset + 1);
    }
}

void cga_port_write(uint16_t port, uint8_t value) {
    if (port == PORT_MODE_CONTROL) {
        the_machine.cga.mode_control = value;
    } else if (port == PORT_COLOUR_SELECT) {
        the_machine.cga.colour_select = value;
    }
}

void cga_clear_memory(const ModeSetup* setup) {
    CgaState& card = the_machine.cga;
    if (setup->graphics) {
        clear_touched(card.memory, &card.memory_touched);
        return;
    }
    fill_byte_pairs(card.memory, sizeof card.memory, TEXT_SPACE, TEXT_ATTRIBUTE);
    touch(&card.memory_touched, 0, sizeof card.memory);
}

void cga_reset() {
    CgaState& card = the_machine.cga;
    clear_touched(card.memory, &card.memory_touched);
    card.mode_control = 0;
    card.colour_select = 0;
}
