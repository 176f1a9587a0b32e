// The Hercules card's memory decoding and registers (see hercules.h).
#include "pc/video/hercules.h"

#include <cstddef>
#include <cstring>

namespace pcximg::pc {

namespace {

constexpr uint32_t HERCULES_MEMORY_START = 0xB0000;
constexpr uint32_t UPPER_HALF_START = 0xB8000;

bool decoded(const HerculesState* card, uint32_t linear) {
    if (linear < HERCULES_MEMORY_START || linear >= VIDEO_MEMORY_END) {
        return false;
    }
    return linear < UPPER_HALF_START || (card->config & HERCULES_CONFIG_MAP_PAGE_1) != 0;
}

} // namespace

uint8_t hercules_read_byte(const HerculesState* card, uint32_t linear) {
    return decoded(card, linear) ? card->memory[linear - HERCULES_MEMORY_START] : EMPTY_BUS;
}

void hercules_write_byte(HerculesState* card, uint32_t linear, uint8_t value) {
    if (decoded(card, linear)) {
        const uint32_t offset = linear - HERCULES_MEMORY_START;
        card->memory[offset] = value;
        touch(&card->memory_touched, offset, offset + 1);
    }
}

// The configuration switch gates the mode control bits as they are written:
// graphics only when allowed, page 1 only when it is mapped.
void hercules_port_write(HerculesState* card, uint16_t port, uint8_t value) {
    if (port == HERCULES_PORT_CONFIG) {
        card->config = value & (HERCULES_CONFIG_ALLOW_GRAPHICS | HERCULES_CONFIG_MAP_PAGE_1);
    } else if (port == HERCULES_PORT_MODE_CONTROL) {
        if ((card->config & HERCULES_CONFIG_ALLOW_GRAPHICS) == 0) {
            value &= static_cast<uint8_t>(~HERCULES_MODE_GRAPHICS);
        }
        if ((card->config & HERCULES_CONFIG_MAP_PAGE_1) == 0) {
            value &= static_cast<uint8_t>(~HERCULES_MODE_PAGE_1);
        }
        card->mode_control = value;
    }
}

void hercules_clear_memory(HerculesState* card, bool graphics) {
    clear_touched(card->memory, &card->memory_touched);
    if (graphics) {
        return;
    }
    fill_byte_pairs(card->memory, HERCULES_PAGE_SIZE, TEXT_SPACE, TEXT_ATTRIBUTE);
    touch(&card->memory_touched, 0, HERCULES_PAGE_SIZE);
}

void hercules_clear_touched(HerculesState* card) {
    clear_touched(card->memory, &card->memory_touched);
    // The registers follow the memory; byte for byte as a cleared record holds them.
    std::memset(&card->mode_control, 0, sizeof *card - offsetof(HerculesState, mode_control));
}

} // namespace pcximg::pc
