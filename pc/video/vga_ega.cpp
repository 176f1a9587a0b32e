// The EGA and VGA: four 64 KB planes behind the window that the Graphics
// Controller's memory map selects, reached through the Sequencer and
// Graphics Controller as the real chips route CPU accesses, and the
// attribute controller and DAC ports.
//
// The four planes are handled as the four byte lanes of one 32-bit word
// (lane p = plane p), so a write is one masked combine of words.
#include <cstddef>
#include <cstring>

#include "pc/machine.h"
#include "pc/video/video.h"

namespace {

// Sequencer registers (port 3C4h index, 3C5h data).
constexpr int SEQ_MAP_MASK = 2;    // bits 3-0: planes written
constexpr int SEQ_MEMORY_MODE = 4; // bit 2 sequential (odd/even off), bit 3 chain-4
constexpr uint8_t MEMORY_SEQUENTIAL = 0x04;
constexpr uint8_t MEMORY_CHAIN_4 = 0x08;
constexpr int SEQUENCER_REGISTERS = 5;

// Graphics Controller registers (port 3CEh index, 3CFh data).
constexpr int GC_SET_RESET = 0;
constexpr int GC_ENABLE_SET_RESET = 1;
constexpr int GC_COLOUR_COMPARE = 2;
constexpr int GC_DATA_ROTATE = 3; // bits 2-0 rotate count, bits 4-3 function
constexpr int GC_READ_MAP = 4;    // bits 1-0: plane read in read mode 0
constexpr int GC_MODE = 5;        // bits 1-0 write mode, bit 3 read mode, bit 4 host odd/even
constexpr int GC_MISC = 6;        // bits 3-2 memory map
constexpr int GC_COLOUR_DONT_CARE = 7;
constexpr int GC_BIT_MASK = 8;
constexpr int GRAPHICS_REGISTERS = 9;
constexpr uint8_t MODE_READ_COMPARE = 0x08;
constexpr uint8_t MODE_HOST_ODD_EVEN = 0x10;

// Attribute controller (port 3C0h: index, then data).
constexpr uint8_t ATTRIBUTE_INDEX_MASK = 0x1F;
constexpr uint8_t ATTRIBUTE_PALETTE_LOCKED = 0x20; // palette address source: picture on
constexpr int ATTRIBUTE_MODE_CONTROL = 0x10;
constexpr int ATTRIBUTE_OVERSCAN = 0x11;
constexpr int ATTRIBUTE_PLANE_ENABLE = 0x12;
constexpr int ATTRIBUTE_COLOUR_SELECT = 0x14;
constexpr uint8_t SIX_BITS = 0x3F;

constexpr uint16_t PORT_ATTRIBUTE = 0x3C0;
constexpr uint16_t PORT_MISC_OUTPUT = 0x3C2;
constexpr uint16_t PORT_SEQUENCER_INDEX = 0x3C4;
constexpr uint16_t PORT_SEQUENCER_DATA = 0x3C5;
constexpr uint16_t PORT_PEL_MASK = 0x3C6;
constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
constexpr uint16_t PORT_DAC_DATA = 0x3C9;
constexpr uint16_t PORT_GRAPHICS_INDEX = 0x3CE;
constexpr uint16_t PORT_GRAPHICS_DATA = 0x3CF;
constexpr uint16_t PORT_STATUS_COLOUR = 0x3DA;
constexpr uint16_t PORT_STATUS_MONO = 0x3BA;

constexpr uint32_t PLANE_SIZE = sizeof the_machine.ega_vga.planes[0];

EgaVgaState& card() { return the_machine.ega_vga; }

bool is_vga() { return the_machine.adapter == ADAPTER_VGA; }

uint32_t lanes_of(uint8_t value) { return value * 0x01010101u; }

// Each of bits 3-0 becomes a whole lane: 00h or FFh.
uint32_t lanes_from_bits(uint8_t bits) {
    uint32_t lanes = 0;
    for (int plane = 0; plane < 4; ++plane) {
        if (bits & (1u << plane)) {
            lanes |= 0xFFu << (8 * plane);
        }
    }
    return lanes;
}

uint32_t latch_word() {
    const uint8_t* latch = card().latches;
    return latch[0] | latch[1] << 8 | latch[2] << 16 | static_cast<uint32_t>(latch[3]) << 24;
}

uint8_t rotate_right(uint8_t value, int count) {
    count &= 7;
    return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}

// The memory map (Graphics Controller 06h bits 3-2) decides where the
// planes appear: A0000h 128 KB, A0000h 64 KB, B0000h 32 KB, B8000h 32 KB.
bool plane_offset(uint32_t linear, uint32_t* offset) {
    static constexpr AddressRange MAPS[4] = {
        {0xA0000, 0xC0000}, {0xA0000, 0xB0000}, {0xB0000, 0xB8000}, {0xB8000, 0xC0000}};
    const AddressRange map = MAPS[(card().graphics[GC_MISC] >> 2) & 3];
    if (linear < map.first || linear >= map.end) {
        return false;
    }
    *offset = (linear - map.first) & 0xFFFF;
    return true;
}

bool chain_4() { return is_vga() && (card().sequencer[SEQ_MEMORY_MODE] & MEMORY_CHAIN_4) != 0; }
bool odd_even() { return (card().sequencer[SEQ_MEMORY_MODE] & MEMORY_SEQUENTIAL) == 0; }

// The planes a CPU write at `offset` reaches.
uint8_t planes_written(uint32_t offset) {
    uint8_t planes = card().sequencer[SEQ_MAP_MASK] & 0x0F;
    if (chain_4()) {
        planes &= static_cast<uint8_t>(1u << (offset & 3));
    } else if (odd_even()) {
        planes &= (offset & 1) ? 0x0A : 0x05;
    }
    return planes;
}

uint32_t combine_with_latch(uint32_t data, uint32_t latch) {
    switch ((card().graphics[GC_DATA_ROTATE] >> 3) & 3) {
    case 1: return data & latch;
    case 2: return data | latch;
    case 3: return data ^ latch;
    default: return data;
    }
}

// What the Graphics Controller makes of a CPU byte, one lane a plane.
uint32_t written_lanes(uint8_t value) {
    const uint8_t* gc = card().graphics;
    const uint32_t latch = latch_word();
    const uint8_t rotated = rotate_right(value, gc[GC_DATA_ROTATE]);
    uint32_t bit_mask = lanes_of(gc[GC_BIT_MASK]);
    uint32_t data = 0;
    switch (gc[GC_MODE] & 3) {
    case 0: {
        const uint32_t set_reset_planes = lanes_from_bits(gc[GC_ENABLE_SET_RESET]);
        data = (lanes_of(rotated) & ~set_reset_planes) | (lanes_from_bits(gc[GC_SET_RESET]) & set_reset_planes);
        break;
    }
    case 1: return latch;
    case 2: data = lanes_from_bits(value); break;
    default: // 3: the rotated byte masks, Set/Reset gives the colour
        bit_mask = lanes_of(static_cast<uint8_t>(rotated & gc[GC_BIT_MASK]));
        data = lanes_from_bits(gc[GC_SET_RESET]);
        break;
    }
    data = combine_with_latch(data, latch);
    return (data & bit_mask) | (latch & ~bit_mask);
}

// Read mode 1: 1 where the pixel's colour matches Colour Compare in the
// planes that Colour Don't Care selects.
uint8_t compare_colours() {
    const uint8_t* gc = card().graphics;
    const uint32_t differs =
        (latch_word() ^ lanes_from_bits(gc[GC_COLOUR_COMPARE])) & lanes_from_bits(gc[GC_COLOUR_DONT_CARE]);
    const uint32_t any = differs | differs >> 8 | differs >> 16 | differs >> 24;
    return static_cast<uint8_t>(~any);
}

// While the palette address source is on, the picture reads the palette
// registers and writes to them are lost.
void write_attribute(uint8_t index, uint8_t value) {
    if (index < 16 && (card().attribute_index & ATTRIBUTE_PALETTE_LOCKED) != 0) {
        return;
    }
    ega_vga_store_attribute(index, value);
}

void write_dac_data(uint8_t value) {
    EgaVgaState& state = card();
    state.dac[state.dac_write_index][state.dac_component] = value & SIX_BITS;
    if (++state.dac_component == 3) {
        state.dac_component = 0;
        ++state.dac_write_index;
    }
}

} // namespace

void ega_vga_store_attribute(uint8_t index, uint8_t value) {
    EgaVgaState& state = card();
    if (index < 16) {
        state.palette[index] = value & SIX_BITS;
    } else if (index == ATTRIBUTE_MODE_CONTROL) {
        state.attribute_mode = value;
    } else if (index == ATTRIBUTE_OVERSCAN) {
        state.overscan = value;
    } else if (index == ATTRIBUTE_PLANE_ENABLE) {
        state.colour_plane_enable = value & SIX_BITS;
    } else if (index == ATTRIBUTE_COLOUR_SELECT && is_vga()) {
        state.colour_select = value & 0x0F;
    }
}

uint8_t ega_vga_read_byte(uint32_t linear) {
    uint32_t offset = 0;
    if (!plane_offset(linear, &offset)) {
        return 0xFF;
    }
    EgaVgaState& state = card();
    for (int plane = 0; plane < 4; ++plane) {
        state.latches[plane] = state.planes[plane][offset];
    }
    if (chain_4()) {
        return state.latches[offset & 3];
    }
    if (state.graphics[GC_MODE] & MODE_READ_COMPARE) {
        return compare_colours();
    }
    uint8_t plane = state.graphics[GC_READ_MAP] & 3;
    if (state.graphics[GC_MODE] & MODE_HOST_ODD_EVEN) {
        plane = static_cast<uint8_t>((plane & 2) | (offset & 1));
    }
    return state.latches[plane];
}

void ega_vga_write_byte(uint32_t linear, uint8_t value) {
    uint32_t offset = 0;
    if (!plane_offset(linear, &offset)) {
        return;
    }
    const uint8_t planes = planes_written(offset);
    const uint32_t lanes = written_lanes(value);
    for (int plane = 0; plane < 4; ++plane) {
        if (planes & (1u << plane)) {
            card().planes[plane][offset] = static_cast<uint8_t>(lanes >> (8 * plane));
            touch(&card().planes_touched[plane], offset, offset + 1);
        }
    }
}

namespace {

// The state every BIOS planar mode set leaves: a byte goes unchanged into
// each plane the Map Mask enables (write mode 0, no set/reset, no rotation,
// function replace, bit mask FFh) and reads return one whole plane (read
// mode 0), with planes addressed sequentially. Block copies in this state
// are plain copies per plane.
bool plain_access(bool writing) {
    const uint8_t* gc = card().graphics;
    if (!writing) {
        return (gc[GC_MODE] & MODE_READ_COMPARE) == 0;
    }
    return (gc[GC_MODE] & 3) == 0 && (gc[GC_ENABLE_SET_RESET] & 0x0F) == 0 && gc[GC_DATA_ROTATE] == 0 &&
           gc[GC_BIT_MASK] == 0xFF;
}

bool plain_planar_access(bool writing) {
    const uint8_t* gc = card().graphics;
    return !chain_4() && !odd_even() && (gc[GC_MODE] & MODE_HOST_ODD_EVEN) == 0 && plain_access(writing);
}

// Mode 19's chain-4: byte o lives in plane o & 3 at plane offset o.
bool plain_chained_access(bool writing) { return chain_4() && plain_access(writing); }

// The plane offset of the whole range, when it lies in one mapped stretch.
bool block_offset(uint32_t linear, uint32_t count, uint32_t* offset) {
    uint32_t last = 0;
    return count > 0 && plane_offset(linear, offset) && plane_offset(linear + count - 1, &last) &&
           last == *offset + count - 1;
}

void load_latches(uint32_t offset) {
    EgaVgaState& state = card();
    for (int plane = 0; plane < 4; ++plane) {
        state.latches[plane] = state.planes[plane][offset];
    }
}

} // namespace

void ega_vga_read_block(uint32_t linear, uint8_t* bytes, uint32_t count) {
    uint32_t offset = 0;
    if (plain_planar_access(false) && block_offset(linear, count, &offset)) {
        std::memcpy(bytes, &card().planes[card().graphics[GC_READ_MAP] & 3][offset], count);
        load_latches(offset + count - 1);
        return;
    }
    if (plain_chained_access(false) && block_offset(linear, count, &offset)) {
        for (uint32_t i = 0; i < count; ++i) {
            bytes[i] = card().planes[(offset + i) & 3][offset + i];
        }
        load_latches(offset + count - 1);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = ega_vga_read_byte(linear + i);
    }
}

void ega_vga_write_block(uint32_t linear, const uint8_t* bytes, uint32_t count) {
    uint32_t offset = 0;
    if (plain_planar_access(true) && block_offset(linear, count, &offset)) {
        const uint8_t planes = card().sequencer[SEQ_MAP_MASK] & 0x0F;
        for (int plane = 0; plane < 4; ++plane) {
            if (planes & (1u << plane)) {
                std::memcpy(&card().planes[plane][offset], bytes, count);
                touch(&card().planes_touched[plane], offset, offset + count);
            }
        }
        return;
    }
    if (plain_chained_access(true) && block_offset(linear, count, &offset)) {
        const uint8_t planes = card().sequencer[SEQ_MAP_MASK] & 0x0F;
        for (int plane = 0; plane < 4; ++plane) {
            if (planes & (1u << plane)) {
                touch(&card().planes_touched[plane], offset, offset + count);
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = offset + i;
            if (planes & (1u << (at & 3))) {
                card().planes[at & 3][at] = bytes[i];
            }
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ega_vga_write_byte(linear + i, bytes[i]);
    }
}

void ega_vga_port_write(uint16_t port, uint8_t value) {
    EgaVgaState& state = card();
    switch (port) {
    case PORT_SEQUENCER_INDEX: state.sequencer_index = value; break;
    case PORT_SEQUENCER_DATA:
        if (state.sequencer_index < SEQUENCER_REGISTERS) {
            state.sequencer[state.sequencer_index] = value;
        }
        break;
    case PORT_GRAPHICS_INDEX: state.graphics_index = value; break;
    case PORT_GRAPHICS_DATA:
        if (state.graphics_index < GRAPHICS_REGISTERS) {
            state.graphics[state.graphics_index] = value;
        }
        break;
    case PORT_ATTRIBUTE:
        if (state.attribute_flip_flop == 0) {
            state.attribute_index = value & (ATTRIBUTE_INDEX_MASK | ATTRIBUTE_PALETTE_LOCKED);
        } else {
            write_attribute(state.attribute_index & ATTRIBUTE_INDEX_MASK, value);
        }
        state.attribute_flip_flop ^= 1;
        break;
    case PORT_MISC_OUTPUT: state.misc_output = value; break;
    case PORT_PEL_MASK:
        if (is_vga()) {
            state.pel_mask = value;
        }
        break;
    case PORT_DAC_WRITE_INDEX:
        if (is_vga()) {
            state.dac_write_index = value;
            state.dac_component = 0;
        }
        break;
    case PORT_DAC_DATA:
        if (is_vga()) {
            write_dac_data(value);
        }
        break;
    default: break;
    }
}

// Reading the input status register resets the attribute flip-flop, so the
// next 3C0h write is an index.
uint8_t ega_vga_port_read(uint16_t port) {
    if (port == PORT_STATUS_COLOUR || port == PORT_STATUS_MONO) {
        card().attribute_flip_flop = 0;
        return 0x00;
    }
    return 0xFF;
}

void ega_vga_load_mode_registers(const ModeSetup* setup) {
    EgaVgaState& state = card();
    const bool vga = is_vga();
    for (uint8_t& value : state.sequencer) {
        value = 0;
    }
    state.sequencer[0] = 0x03; // not in reset
    state.sequencer[1] = vga ? setup->clocking_mode : setup->ega_clocking_mode;
    state.sequencer[SEQ_MAP_MASK] = setup->map_mask;
    state.sequencer[SEQ_MEMORY_MODE] = setup->memory_mode;
    for (uint8_t& value : state.graphics) {
        value = 0;
    }
    state.graphics[GC_MODE] = setup->graphics_mode;
    state.graphics[GC_MISC] = setup->graphics_misc;
    state.graphics[GC_COLOUR_DONT_CARE] = vga ? setup->colour_dont_care : setup->ega_colour_dont_care;
    state.graphics[GC_BIT_MASK] = 0xFF;
    state.sequencer_index = 0;
    state.graphics_index = 0;
    for (uint8_t& latch : state.latches) {
        latch = 0;
    }
    state.attribute_index = ATTRIBUTE_PALETTE_LOCKED;
    state.attribute_flip_flop = 0;
    state.attribute_mode = setup->attribute_mode;
    state.colour_plane_enable = setup->colour_plane_enable;
    state.colour_select = 0;
    state.misc_output = vga ? setup->misc_output : setup->ega_misc_output;
}

void ega_vga_clear_memory(const ModeSetup* setup) {
    EgaVgaState& state = card();
    for (int plane = 0; plane < 4; ++plane) {
        clear_touched(state.planes[plane], &state.planes_touched[plane]);
    }
    if (!setup->graphics) {
        // Characters at even offsets (plane 0), attributes at odd ones (plane 1).
        fill_byte_pairs(state.planes[0], PLANE_SIZE, TEXT_SPACE, 0);
        fill_byte_pairs(state.planes[1], PLANE_SIZE, 0, TEXT_ATTRIBUTE);
        touch(&state.planes_touched[0], 0, PLANE_SIZE);
        touch(&state.planes_touched[1], 0, PLANE_SIZE);
    }
}

void ega_vga_reset() {
    EgaVgaState& state = card();
    for (int plane = 0; plane < 4; ++plane) {
        clear_touched(state.planes[plane], &state.planes_touched[plane]);
    }
    // The planes lead the record; everything behind them is registers.
    static_assert(offsetof(EgaVgaState, latches) == sizeof state.planes);
    std::memset(&state.latches, 0, sizeof state - offsetof(EgaVgaState, latches));
}
