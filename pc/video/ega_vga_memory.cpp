// The CPU's way to the EGA/VGA planes: the memory map, the Sequencer's Map
// Mask and memory mode, and the Graphics Controller's write modes, data
// rotate, bit mask, latches and read modes.
//
// The four planes are handled as the four byte lanes of one 32-bit word
// (lane p = plane p), so a write is one masked combine of words.
#include <cstddef>
#include <cstring>

#include "pc/video/ega_vga.h"

namespace pcximg::pc {

namespace {

constexpr uint32_t PLANE_OFFSET_MASK = 0xFFFF;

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

uint32_t latch_word(const EgaVgaState* card) {
    const uint8_t* latch = card->latches;
    return latch[0] | latch[1] << 8 | latch[2] << 16 | static_cast<uint32_t>(latch[3]) << 24;
}

uint8_t rotate_right(uint8_t value, int count) {
    count &= 7;
    return static_cast<uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}

// The memory map (Graphics Controller 06h bits 3-2) decides where the
// planes appear: A0000h 128 KB, A0000h 64 KB, B0000h 32 KB, B8000h 32 KB.
bool plane_offset(const EgaVgaState* card, uint32_t linear, uint32_t* offset) {
    static constexpr AddressRange MAPS[4] = {
        {0xA0000, 0xC0000}, {0xA0000, 0xB0000}, {0xB0000, 0xB8000}, {0xB8000, 0xC0000}};
    const AddressRange map = MAPS[(card->graphics[GC_MISC] >> 2) & 3];
    if (linear < map.first || linear >= map.end) {
        return false;
    }
    *offset = (linear - map.first) & PLANE_OFFSET_MASK;
    return true;
}

bool chain_4(const EgaVgaState* card) { return card->vga && (card->sequencer[SEQ_MEMORY_MODE] & MEMORY_CHAIN_4) != 0; }
bool odd_even(const EgaVgaState* card) { return (card->sequencer[SEQ_MEMORY_MODE] & MEMORY_SEQUENTIAL) == 0; }

uint8_t map_mask(const EgaVgaState* card) { return card->sequencer[SEQ_MAP_MASK] & 0x0F; }

// The planes a CPU write at `offset` reaches.
uint8_t planes_written(const EgaVgaState* card, uint32_t offset) {
    uint8_t planes = map_mask(card);
    if (chain_4(card)) {
        planes &= static_cast<uint8_t>(1u << (offset & 3));
    } else if (odd_even(card)) {
        planes &= (offset & 1) ? 0x0A : 0x05;
    }
    return planes;
}

uint32_t combine_with_latch(const EgaVgaState* card, uint32_t data, uint32_t latch) {
    switch ((card->graphics[GC_DATA_ROTATE] >> 3) & 3) {
    case 1: return data & latch;
    case 2: return data | latch;
    case 3: return data ^ latch;
    default: return data;
    }
}

// What the Graphics Controller makes of a CPU byte, one lane a plane.
uint32_t written_lanes(const EgaVgaState* card, uint8_t value) {
    const uint8_t* gc = card->graphics;
    const uint32_t latch = latch_word(card);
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
    data = combine_with_latch(card, data, latch);
    return (data & bit_mask) | (latch & ~bit_mask);
}

// Read mode 1: 1 where the pixel's colour matches Colour Compare in the
// planes that Colour Don't Care selects.
uint8_t compare_colours(const EgaVgaState* card) {
    const uint8_t* gc = card->graphics;
    const uint32_t differs =
        (latch_word(card) ^ lanes_from_bits(gc[GC_COLOUR_COMPARE])) & lanes_from_bits(gc[GC_COLOUR_DONT_CARE]);
    const uint32_t any = differs | differs >> 8 | differs >> 16 | differs >> 24;
    return static_cast<uint8_t>(~any);
}

void load_latches(EgaVgaState* card, uint32_t offset) {
    for (int plane = 0; plane < 4; ++plane) {
        card->latches[plane] = card->planes[plane][offset];
    }
}

// The state every BIOS planar mode set leaves: a byte goes unchanged into
// each plane the Map Mask enables (write mode 0, no set/reset, no rotation,
// function replace, bit mask FFh) and reads return one whole plane (read
// mode 0), with planes addressed sequentially. Block copies in this state
// are plain copies per plane.
bool plain_access(const EgaVgaState* card, bool writing) {
    const uint8_t* gc = card->graphics;
    if (!writing) {
        return (gc[GC_MODE] & MODE_READ_COMPARE) == 0;
    }
    return (gc[GC_MODE] & 3) == 0 && (gc[GC_ENABLE_SET_RESET] & 0x0F) == 0 && gc[GC_DATA_ROTATE] == 0 &&
           gc[GC_BIT_MASK] == 0xFF;
}

bool plain_planar_access(const EgaVgaState* card, bool writing) {
    return !chain_4(card) && !odd_even(card) && (card->graphics[GC_MODE] & MODE_HOST_ODD_EVEN) == 0 &&
           plain_access(card, writing);
}

// Mode 19's chain-4: byte o lives in plane o & 3 at plane offset o.
bool plain_chained_access(const EgaVgaState* card, bool writing) {
    return chain_4(card) && plain_access(card, writing);
}

// The plane offset of the whole range, when it lies in one mapped stretch.
bool block_offset(const EgaVgaState* card, uint32_t linear, uint32_t count, uint32_t* offset) {
    uint32_t last = 0;
    return count > 0 && plane_offset(card, linear, offset) && plane_offset(card, linear + count - 1, &last) &&
           last == *offset + count - 1;
}

} // namespace

uint8_t ega_vga_read_byte(EgaVgaState* card, uint32_t linear) {
    uint32_t offset = 0;
    if (!plane_offset(card, linear, &offset)) {
        return EMPTY_BUS;
    }
    load_latches(card, offset);
    if (chain_4(card)) {
        return card->latches[offset & 3];
    }
    if (card->graphics[GC_MODE] & MODE_READ_COMPARE) {
        return compare_colours(card);
    }
    uint8_t plane = card->graphics[GC_READ_MAP] & 3;
    if (card->graphics[GC_MODE] & MODE_HOST_ODD_EVEN) {
        plane = static_cast<uint8_t>((plane & 2) | (offset & 1));
    }
    return card->latches[plane];
}

void ega_vga_write_byte(EgaVgaState* card, uint32_t linear, uint8_t value) {
    uint32_t offset = 0;
    if (!plane_offset(card, linear, &offset)) {
        return;
    }
    const uint8_t planes = planes_written(card, offset);
    const uint32_t lanes = written_lanes(card, value);
    for (int plane = 0; plane < 4; ++plane) {
        if (planes & (1u << plane)) {
            card->planes[plane][offset] = static_cast<uint8_t>(lanes >> (8 * plane));
            touch(&card->planes_touched[plane], offset, offset + 1);
        }
    }
}

void ega_vga_read_block(EgaVgaState* card, uint32_t linear, uint8_t* bytes, uint32_t count) {
    uint32_t offset = 0;
    if (plain_planar_access(card, false) && block_offset(card, linear, count, &offset)) {
        std::memcpy(bytes, &card->planes[card->graphics[GC_READ_MAP] & 3][offset], count);
        load_latches(card, offset + count - 1);
        return;
    }
    if (plain_chained_access(card, false) && block_offset(card, linear, count, &offset)) {
        for (uint32_t i = 0; i < count; ++i) {
            bytes[i] = card->planes[(offset + i) & 3][offset + i];
        }
        load_latches(card, offset + count - 1);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = ega_vga_read_byte(card, linear + i);
    }
}

void ega_vga_write_block(EgaVgaState* card, uint32_t linear, const uint8_t* bytes, uint32_t count) {
    uint32_t offset = 0;
    if (plain_planar_access(card, true) && block_offset(card, linear, count, &offset)) {
        const uint8_t planes = map_mask(card);
        for (int plane = 0; plane < 4; ++plane) {
            if (planes & (1u << plane)) {
                std::memcpy(&card->planes[plane][offset], bytes, count);
                touch(&card->planes_touched[plane], offset, offset + count);
            }
        }
        return;
    }
    if (plain_chained_access(card, true) && block_offset(card, linear, count, &offset)) {
        const uint8_t planes = map_mask(card);
        for (int plane = 0; plane < 4; ++plane) {
            if (planes & (1u << plane)) {
                touch(&card->planes_touched[plane], offset, offset + count);
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = offset + i;
            if (planes & (1u << (at & 3))) {
                card->planes[at & 3][at] = bytes[i];
            }
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ega_vga_write_byte(card, linear + i, bytes[i]);
    }
}

void ega_vga_clear_memory(EgaVgaState* card, bool graphics) {
    for (int plane = 0; plane < 4; ++plane) {
        clear_touched(card->planes[plane], &card->planes_touched[plane]);
    }
    std::memset(card->latches, 0, sizeof card->latches);
    if (!graphics) {
        // Characters at even offsets (plane 0), attributes at odd ones (plane
        // 1), as far as the text window (32 KB at B8000h or B0000h) reaches:
        // the BIOS clears that much; the rest of the planes keeps what it
        // held (zero since the power-on, never written pages).
        constexpr uint32_t TEXT_WINDOW_SIZE = 0x8000;
        fill_byte_pairs(card->planes[0], TEXT_WINDOW_SIZE, TEXT_SPACE, 0);
        fill_byte_pairs(card->planes[1], TEXT_WINDOW_SIZE, 0, TEXT_ATTRIBUTE);
        touch(&card->planes_touched[0], 0, TEXT_WINDOW_SIZE);
        touch(&card->planes_touched[1], 0, TEXT_WINDOW_SIZE);
    }
}

void ega_vga_clear_touched(EgaVgaState* card) {
    for (int plane = 0; plane < 4; ++plane) {
        clear_touched(card->planes[plane], &card->planes_touched[plane]);
    }
    // The planes lead the registers; only the card's kind comes before them.
    static_assert(offsetof(EgaVgaState, latches) == offsetof(EgaVgaState, planes) + sizeof card->planes);
    std::memset(&card->latches, 0, sizeof *card - offsetof(EgaVgaState, latches));
}

} // namespace pcximg::pc
