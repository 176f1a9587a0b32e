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
constexpr uint8_t TEXT_SPACE = 0x20;
constexpr uint8_t TEXT_ATTRIBUTE = 0x07;

bool decoded(uint32_t linear) { return linear >= CGA_MEMORY_START && linear < VIDEO_MEMORY_END; }

} // namespace

uint8_t cga_read_byte(uint32_t linear) {
    return decoded(linear) ? the_machine.cga.memory[(linear - CGA_MEMORY_START) & CGA_MEMORY_MASK] : 0xFF;
}

void cga_write_byte(uint32_t linear, uint8_t value) {
    if (decoded(linear)) {
        the_machine.cga.memory[(linear - CGA_MEMORY_START) & CGA_MEMORY_MASK] = value;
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
    uint8_t* memory = the_machine.cga.memory;
    if (setup->graphics) {
        std::memset(memory, 0, sizeof the_machine.cga.memory);
        return;
    }
    for (uint32_t offset = 0; offset < sizeof the_machine.cga.memory; offset += 2) {
        memory[offset] = TEXT_SPACE;
        memory[offset + 1] = TEXT_ATTRIBUTE;
    }
}
