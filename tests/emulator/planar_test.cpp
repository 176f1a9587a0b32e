// The EGA/VGA planes as CPU accesses reach them through the Sequencer and
// the Graphics Controller.
#include <gtest/gtest.h>

#include <vector>

#include "emulator_test_support.h"
#include "pc/bios/power_on.h"
#include "pcximg/screen/pc_access.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

constexpr uint16_t A000 = VIDEO_SEGMENT_EGA_VGA;

void map_mask(uint8_t planes) {
    port_write_word(PORT_SEQUENCER, static_cast<uint16_t>(planes << 8 | SEQUENCER_MAP_MASK));
}
void graphics(uint8_t index, uint8_t value) {
    port_write_word(PORT_GRAPHICS, static_cast<uint16_t>(value << 8 | index));
}
void read_map(uint8_t plane) { graphics(GRAPHICS_READ_MAP_SELECT, plane); }

void poke(uint16_t segment, uint16_t offset, uint8_t value) { memory_write_byte(far_pointer(segment, offset), value); }
uint8_t peek(uint16_t segment, uint16_t offset) { return memory_read_byte(far_pointer(segment, offset)); }

const uint8_t& plane_byte(int plane, uint32_t offset) { return the_machine.ega_vga.planes[plane][offset]; }

struct PlanarAdapter {
    CardKind adapter;
    int16_t mode;
};
const PlanarAdapter PLANAR_MODES[] = {{CARD_VGA, 18}, {CARD_VGA, 13}, {CARD_EGA, 16}, {CARD_EGA, 14}};

// After the mode set (write mode 0, bit mask FFh, set/reset off) a byte
// lands unchanged in exactly the planes the Map Mask enables.
TEST(Planar, WritesReachThePlanesOfTheMapMask) {
    for (const PlanarAdapter& setup : PLANAR_MODES) {
        for (uint8_t mask = 0; mask < 16; ++mask) {
            SCOPED_TRACE(testing::Message()
                         << adapter_label(setup.adapter) << " mode " << setup.mode << " mask " << int(mask));
            machine_reset(setup.adapter);
            ASSERT_EQ(set_display_mode(setup.mode), 1);
            map_mask(0x0F);
            poke(A000, 0x1234, 0xC3);
            map_mask(mask);
            poke(A000, 0x1234, 0x5A);
            for (uint8_t plane = 0; plane < 4; ++plane) {
                read_map(plane);
                EXPECT_EQ(peek(A000, 0x1234), (mask & (1 << plane)) ? 0x5A : 0xC3) << "plane " << int(plane);
            }
            EXPECT_EQ(trap_count(), 0);
        }
    }
}

TEST(Planar, ReadMapSelectPicksOnePlane) {
    struct Case {
        uint8_t select;
        uint8_t plane;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0xFE, 2}, {0x07, 3}}; // bits 1-0 count
    for (const PlanarAdapter& setup : PLANAR_MODES) {
        machine_reset(setup.adapter);
        ASSERT_EQ(set_display_mode(setup.mode), 1);
        for (uint8_t plane = 0; plane < 4; ++plane) {
            map_mask(static_cast<uint8_t>(1 << plane));
            poke(A000, 0x0050, static_cast<uint8_t>(0x10 + plane));
        }
        for (const Case& c : cases) {
            read_map(c.select);
            EXPECT_EQ(peek(A000, 0x0050), 0x10 + c.plane)
                << adapter_label(setup.adapter) << " mode " << setup.mode << " select " << int(c.select);
        }
    }
}

// The general write path: latches loaded by a read of offset 0, then one
// CPU byte written to offset 1, whose old contents (99h) must not matter
// where the bit mask takes the latch.
struct WriteCase {
    const char* name;
    uint8_t mode;      // graphics controller 05h
    uint8_t rotate;    // 03h: count and function
    uint8_t set_reset; // 00h
    uint8_t enable;    // 01h
    uint8_t bit_mask;  // 08h
    uint8_t planes;    // map mask
    uint8_t cpu;
    uint8_t expected[4];
};

constexpr uint8_t LATCH[4] = {0xF0, 0x0F, 0xAA, 0x55};

const WriteCase WRITE_CASES[] = {
    {"replace", 0, 0x00, 0, 0, 0xFF, 0x0F, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
    {"set/reset planes 0 and 2", 0, 0x00, 0x01, 0x05, 0xFF, 0x0F, 0x3C, {0xFF, 0x3C, 0x00, 0x3C}},
    {"rotate 4", 0, 0x04, 0, 0, 0xFF, 0x0F, 0x3C, {0xC3, 0xC3, 0xC3, 0xC3}},
    {"rotate 1", 0, 0x01, 0, 0, 0xFF, 0x0F, 0x81, {0xC0, 0xC0, 0xC0, 0xC0}},
    {"and", 0, 0x08, 0, 0, 0xFF, 0x0F, 0x3C, {0x30, 0x0C, 0x28, 0x14}},
    {"or", 0, 0x10, 0, 0, 0xFF, 0x0F, 0x3C, {0xFC, 0x3F, 0xBE, 0x7D}},
    {"xor", 0, 0x18, 0, 0, 0xFF, 0x0F, 0x3C, {0xCC, 0x33, 0x96, 0x69}},
    {"bit mask keeps latch bits", 0, 0x00, 0, 0, 0x0F, 0x0F, 0x00, {0xF0, 0x00, 0xA0, 0x50}},
    {"map mask 0110", 0, 0x00, 0, 0, 0xFF, 0x06, 0x3C, {0x99, 0x3C, 0x3C, 0x99}},
    {"write mode 1 stores the latches", 1, 0x00, 0, 0, 0x00, 0x0F, 0x77, {0xF0, 0x0F, 0xAA, 0x55}},
    {"write mode 2", 2, 0x00, 0, 0, 0xFF, 0x0F, 0x05, {0xFF, 0x00, 0xFF, 0x00}},
    {"write mode 2 under a bit mask", 2, 0x00, 0, 0, 0xF0, 0x0F, 0x05, {0xF0, 0x0F, 0xFA, 0x05}},
    {"write mode 3", 3, 0x00, 0x0C, 0, 0xFF, 0x0F, 0x0F, {0xF0, 0x00, 0xAF, 0x5F}},
};

TEST(Planar, WriteModesCombineDataLatchesAndMasks) {
    for (const WriteCase& c : WRITE_CASES) {
        SCOPED_TRACE(c.name);
        machine_reset(CARD_VGA);
        ASSERT_EQ(set_display_mode(18), 1);
        for (int plane = 0; plane < 4; ++plane) {
            map_mask(static_cast<uint8_t>(1 << plane));
            poke(A000, 0, LATCH[plane]);
        }
        map_mask(0x0F);
        poke(A000, 1, 0x99);
        peek(A000, 0);
        graphics(0x00, c.set_reset);
        graphics(0x01, c.enable);
        graphics(0x03, c.rotate);
        graphics(0x08, c.bit_mask);
        graphics(GRAPHICS_MODE, c.mode);
        map_mask(c.planes);
        poke(A000, 1, c.cpu);
        for (int plane = 0; plane < 4; ++plane) {
            EXPECT_EQ(plane_byte(plane, 1), c.expected[plane]) << "plane " << plane;
        }
    }
}

// Read mode 1: 1 where the pixel's colour, in the planes Colour Don't Care
// names, equals Colour Compare. Pixels of the byte, left to right: 7 3 5 1 6 2 4 0.
TEST(Planar, ReadMode1ComparesColours) {
    struct Case {
        uint8_t compare;
        uint8_t dont_care;
        uint8_t expected;
    };
    const Case cases[] = {{7, 0x0F, 0x80}, {3, 0x0F, 0x40}, {0, 0x0F, 0x01},
                          {3, 0x03, 0xC0}, {9, 0x00, 0xFF}, {8, 0x0F, 0x00}};
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(18), 1);
    const uint8_t planes[4] = {0xF0, 0xCC, 0xAA, 0x00};
    for (int plane = 0; plane < 4; ++plane) {
        map_mask(static_cast<uint8_t>(1 << plane));
        poke(A000, 2, planes[plane]);
    }
    graphics(GRAPHICS_MODE, 0x08);
    for (const Case& c : cases) {
        graphics(0x02, c.compare);
        graphics(0x07, c.dont_care);
        EXPECT_EQ(peek(A000, 2), c.expected) << "compare " << int(c.compare) << " don't care " << int(c.dont_care);
    }
}

// Mode 19: chain-4, one byte a pixel; offset o is kept in plane o & 3.
TEST(Planar, Mode19IsOneLinearBytePerPixel) {
    machine_reset(CARD_VGA);
    ASSERT_EQ(set_display_mode(19), 1);
    std::vector<uint8_t> screen(64000);
    for (size_t i = 0; i < screen.size(); ++i) {
        screen[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    far_copy(far_pointer(A000, 0), host_pointer(screen.data()), static_cast<uint16_t>(screen.size()));
    std::vector<uint8_t> back(screen.size());
    far_copy(host_pointer(back.data()), far_pointer(A000, 0), static_cast<uint16_t>(back.size()));
    EXPECT_EQ(back, screen);
    EXPECT_EQ(plane_byte(1, 5), screen[5]);
    EXPECT_EQ(plane_byte(0, 5), 0);
    EXPECT_EQ(plane_byte(3, 0xF8C3), screen[0xF8C3]);
    EXPECT_EQ(trap_count(), 0);
}

// Modes 4-6 on the EGA and VGA: the CPU sees at B800h what it sees on a
// CGA; behind it, odd/even sends even bytes to plane 0 and odd ones to
// plane 1 (modes 4 and 5), and mode 6 keeps everything in plane 0.
TEST(Planar, CgaModesLookLikeACgaToTheCpu) {
    const uint16_t offsets[] = {0x0000, 0x0001, 0x1F3F, 0x2000, 0x2001, 0x3EF0, 0x3FFF};
    const CardKind adapters[] = {CARD_VGA, CARD_EGA, CARD_CGA};
    const int16_t modes[] = {4, 5, 6};
    for (CardKind adapter : adapters) {
        for (int16_t mode : modes) {
            SCOPED_TRACE(testing::Message() << adapter_label(adapter) << " mode " << mode);
            machine_reset(adapter);
            ASSERT_EQ(set_display_mode(mode), 1);
            for (uint16_t offset : offsets) {
                poke(VIDEO_SEGMENT_CGA, offset, static_cast<uint8_t>(offset ^ 0xA5));
            }
            for (uint16_t offset : offsets) {
                EXPECT_EQ(peek(VIDEO_SEGMENT_CGA, offset), static_cast<uint8_t>(offset ^ 0xA5)) << offset;
            }
            if (adapter != CARD_CGA) {
                const int odd_plane = mode == 6 ? 0 : 1;
                EXPECT_EQ(plane_byte(0, 0x2000), 0xA5);
                EXPECT_EQ(plane_byte(odd_plane, 0x2001), 0xA4);
                EXPECT_EQ(plane_byte(odd_plane == 1 ? 0 : 1, 0x2001), 0);
            } else {
                EXPECT_EQ(the_machine.cga.memory[0x2001], 0xA4);
            }
            EXPECT_EQ(trap_count(), 0);
        }
    }
}

} // namespace
