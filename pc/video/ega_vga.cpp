// The EGA/VGA registers behind their ports: the Sequencer and Graphics
// Controller (index, then data), the Attribute Controller (index and data
// through one port, by the flip-flop), the misc output register and, on the
// VGA, the PEL mask and the DAC. Every register's masks and side effects
// live here; the BIOS programs the card through these same ports.
#include "pc/video/ega_vga.h"

namespace pcximg::pc {

namespace {

constexpr uint16_t PORT_SEQUENCER_DATA = PORT_SEQUENCER_INDEX + 1;
constexpr uint16_t PORT_GRAPHICS_DATA = PORT_GRAPHICS_INDEX + 1;
constexpr uint8_t ATTRIBUTE_INDEX_MASK = 0x1F;
constexpr uint8_t SIX_BITS = 0x3F;
constexpr uint8_t COLOUR_SELECT_BITS = 0x0F;

void store_attribute(EgaVgaState* card, uint8_t index, uint8_t value) {
    if (index < PALETTE_REGISTERS) {
        card->palette[index] = value & SIX_BITS;
    } else if (index == ATTRIBUTE_MODE_CONTROL) {
        card->attribute_mode = value;
    } else if (index == ATTRIBUTE_OVERSCAN) {
        card->overscan = value;
    } else if (index == ATTRIBUTE_PLANE_ENABLE) {
        card->colour_plane_enable = value & SIX_BITS;
    } else if (index == ATTRIBUTE_COLOUR_SELECT && card->vga) {
        card->colour_select = value & COLOUR_SELECT_BITS;
    }
}

// While the palette address source is on, the picture reads the palette
// registers and writes to them are lost.
void write_attribute(EgaVgaState* card, uint8_t value) {
    if (card->attribute_flip_flop == 0) {
        card->attribute_index = value & (ATTRIBUTE_INDEX_MASK | ATTRIBUTE_PALETTE_LOCKED);
    } else {
        const uint8_t index = card->attribute_index & ATTRIBUTE_INDEX_MASK;
        if (index >= PALETTE_REGISTERS || (card->attribute_index & ATTRIBUTE_PALETTE_LOCKED) == 0) {
            store_attribute(card, index, value);
        }
    }
    card->attribute_flip_flop ^= 1;
}

void write_dac_data(EgaVgaState* card, uint8_t value) {
    card->dac[card->dac_write_index][card->dac_component] = value & SIX_BITS;
    if (++card->dac_component == 3) {
        card->dac_component = 0;
        ++card->dac_write_index;
    }
}

void write_vga_only(EgaVgaState* card, uint16_t port, uint8_t value) {
    if (!card->vga) {
        return;
    }
    if (port == PORT_PEL_MASK) {
        card->pel_mask = value;
    } else if (port == PORT_DAC_WRITE_INDEX) {
        card->dac_write_index = value;
        card->dac_component = 0;
    } else if (port == PORT_DAC_DATA) {
        write_dac_data(card, value);
    }
}

} // namespace

void ega_vga_power_on(EgaVgaState* card, bool vga) { card->vga = vga; }

void ega_vga_port_write(EgaVgaState* card, uint16_t port, uint8_t value) {
    switch (port) {
    case PORT_SEQUENCER_INDEX: card->sequencer_index = value; break;
    case PORT_SEQUENCER_DATA:
        if (card->sequencer_index < SEQUENCER_REGISTERS) {
            card->sequencer[card->sequencer_index] = value;
        }
        break;
    case PORT_GRAPHICS_INDEX: card->graphics_index = value; break;
    case PORT_GRAPHICS_DATA:
        if (card->graphics_index < GRAPHICS_REGISTERS) {
            card->graphics[card->graphics_index] = value;
        }
        break;
    case PORT_ATTRIBUTE: write_attribute(card, value); break;
    case PORT_MISC_OUTPUT: card->misc_output = value; break;
    default: write_vga_only(card, port, value); break;
    }
}

// Reading the input status register resets the attribute flip-flop, so the
// next 3C0h write is an index.
uint8_t ega_vga_port_read(EgaVgaState* card, uint16_t port) {
    if (port == PORT_STATUS_COLOUR || port == PORT_STATUS_MONO) {
        card->attribute_flip_flop = 0;
        return 0x00;
    }
    return EMPTY_BUS;
}

} // namespace pcximg::pc
