// The CGA's memory decoding and registers (see cga.h).
#include "pc/video/cga.h"

#include <cstddef>
#include <cstring>

namespace pcximg::pc {

namespace {

constexpr uint32_t CGA_MEMORY_START = 0xB8000;
// CGA_MEMORY_SIZE is a power of two, so ANDing with size - 1 folds the mirror onto the same bytes:
// BC001h is 4001h past the start and becomes offset 0001h.
constexpr uint32_t CGA_MEMORY_MASK = CGA_MEMORY_SIZE - 1;

bool decoded(uint32_t linear) { return linear >= CGA_MEMORY_START && linear < VIDEO_MEMORY_END; }

} // namespace

uint8_t cga_read_byte(const CgaState* card, uint32_t linear) {
    return decoded(linear) ? card->memory[(linear - CGA_MEMORY_START) & CGA_MEMORY_MASK] : EMPTY_BUS;
}

void cga_write_byte(CgaState* card, uint32_t linear, uint8_t value) {
    if (decoded(linear)) {
        const uint32_t offset = (linear - CGA_MEMORY_START) & CGA_MEMORY_MASK;
        card->memory[offset] = value;
        // Records the folded offset, so a write through the mirror marks the byte that really
        // changed; the end is exclusive.
        touch(&card->memory_touched, offset, offset + 1);
    }
}

void cga_port_write(CgaState* card, uint16_t port, uint8_t value) {
    if (port == CGA_PORT_MODE_CONTROL) {
        card->mode_control = value;
    } else if (port == CGA_PORT_COLOUR_SELECT) {
        card->colour_select = value;
    }
}

void cga_clear_memory(CgaState* card, bool graphics) {
    if (graphics) {
        clear_touched(card->memory, &card->memory_touched);
        return;
    }
    fill_byte_pairs(card->memory, sizeof card->memory, TEXT_SPACE, TEXT_ATTRIBUTE);
    // The fill leaves nonzero bytes everywhere, so the whole memory must count as written, or a
    // later graphics clear would leave text behind.
    touch(&card->memory_touched, 0, sizeof card->memory);
}

void cga_clear_touched(CgaState* card) {
    // Must come before the memset, which also wipes memory_touched, the record of what to clear.
    clear_touched(card->memory, &card->memory_touched);
    // The registers follow the memory; byte for byte as a cleared record holds them.
    std::memset(&card->mode_control, 0, sizeof *card - offsetof(CgaState, mode_control));
}

} // namespace pcximg::pc
