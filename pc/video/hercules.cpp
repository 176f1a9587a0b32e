// The Hercules graphics card: 64 KB at B0000h-BFFFFh (the upper 32 KB only
// when the configuration switch maps it), the display mode control port
// (3B8h) and the configuration switch (3BFh).
#include <cstring>

#include "pc/machine.h"
#include "pc/video/video.h"

namespace {

constexpr uint32_t HERCULES_MEMORY_START = 0xB0000;
constexpr uint32_t UPPER_HALF_START = 0xB8000;
constexpr uint16_t PORT_MODE_CONTROL = 0x3B8;
constexpr uint16_t PORT_CONFIG = 0x3BF;

constexpr uint8_t MODE_HIGH_RESOLUTION = 0x01; // text: 80 columns
constexpr uint8_t MODE_GRAPHICS = 0x02;
constexpr uint8_t MODE_VIDEO_ON = 0x08;
constexpr uint8_t MODE_BLINK = 0x20;
constexpr uint8_t MODE_PAGE_1 = 0x80;
constexpr uint8_t CONFIG_ALLOW_GRAPHICS = 0x01;
constexpr uint8_t CONFIG_MAP_PAGE_1 = 0x02;

constexpr uint32_t TEXT_MEMORY = 0x8000;

bool decoded(uint32_t linear) {
    if (linear < HERCULES_MEMORY_START || linear >= VIDEO_MEMORY_END) {
        return false;
    }
    return linear < UPPER_HALF_START || (the_machine.hercules.config & CONFIG_MAP_PAGE_1) != 0;
}

} // namespace

uint8_t hercules_read_byte(uint32_t linear) {
    return decoded(linear) ? the_machine.hercules.memory[linear - HERCULES_MEMORY_START] : 0xFF;
}

void hercules_write_byte(uint32_t linear, uint8_t value) {
    if (decoded(linear)) {
        const uint32_t offset = linear - HERCULES_MEMORY_START;
        the_machine.hercules.memory[offset] = value;
        touch(&the_machine.hercules.memory_touched, offset, offset + 1);
    }
}

// The configuration switch gates the mode control bits as they are written:
// graphics only when allowed, page 1 only when it is mapped.
void hercules_port_write(uint16_t port, uint8_t value) {
    HerculesState& card = the_machine.hercules;
    if (port == PORT_CONFIG) {
        card.config = value & (CONFIG_ALLOW_GRAPHICS | CONFIG_MAP_PAGE_1);
    } else if (port == PORT_MODE_CONTROL) {
        if ((card.config & CONFIG_ALLOW_GRAPHICS) == 0) {
            value &= static_cast<uint8_t>(~MODE_GRAPHICS);
        }
        if ((card.config & CONFIG_MAP_PAGE_1) == 0) {
            value &= static_cast<uint8_t>(~MODE_PAGE_1);
        }
        card.mode_control = value;
    }
}

// As Hercules programs do it: both pages mapped, graphics with the picture
// off while memory is cleared, then page 0 shown.
void hercules_enter_graphics() {
    port_write_byte(PORT_CONFIG, CONFIG_ALLOW_GRAPHICS | CONFIG_MAP_PAGE_1);
    port_write_byte(PORT_MODE_CONTROL, MODE_GRAPHICS);
    clear_touched(the_machine.hercules.memory, &the_machine.hercules.memory_touched);
    port_write_byte(PORT_MODE_CONTROL, MODE_GRAPHICS | MODE_VIDEO_ON);
}

// Text with blinking, the PC BIOS's mode 7 value; the switch back to text
// only (B8000h left free for a colour card), as programs leave the card.
void hercules_enter_text() {
    port_write_byte(PORT_CONFIG, 0x00);
    port_write_byte(PORT_MODE_CONTROL, MODE_HIGH_RESOLUTION | MODE_VIDEO_ON | MODE_BLINK);
    HerculesState& card = the_machine.hercules;
    clear_touched(card.memory, &card.memory_touched);
    fill_byte_pairs(card.memory, TEXT_MEMORY, TEXT_SPACE, TEXT_ATTRIBUTE);
    touch(&card.memory_touched, 0, TEXT_MEMORY);
}

void hercules_reset() {
    HerculesState& card = the_machine.hercules;
    clear_touched(card.memory, &card.memory_touched);
    card.mode_control = 0;
    card.config = 0;
}
