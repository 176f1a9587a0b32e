// Block copies into and out of the EGA/VGA planes take a shortcut when the
// Graphics Controller is in its plain state; they must leave the planes,
// latches and copied bytes exactly as the same bytes copied one at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulator_test_support.h"
#include "pc/bios/power_on.h"
#include "pcximg/screen/pc_access.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

constexpr uint16_t A000 = VIDEO_SEGMENT_EGA_VGA;
constexpr uint16_t OFFSET = 0x1FFE;
constexpr uint16_t COUNT = 37;

struct RegisterState {
    const char* name;
    uint8_t index; // Graphics Controller index, or 0xFF for the Map Mask
    uint8_t value;
};

// The plain state after the mode set, then one register changed at a time.
const RegisterState STATES[] = {
    {"plain", 0xFF, 0x0F},        {"map mask 0101", 0xFF, 0x05}, {"map mask none", 0xFF, 0x00},
    {"set/reset on", 0x01, 0x03}, {"rotate 3", 0x03, 0x03},      {"function xor", 0x03, 0x18},
    {"bit mask 0F", 0x08, 0x0F},  {"write mode 1", 0x05, 0x01},  {"write mode 2", 0x05, 0x02},
    {"read mode 1", 0x05, 0x08},  {"read map 2", 0x04, 0x02},
};

void apply(const RegisterState& state) {
    if (state.index == 0xFF) {
        port_write_word(PORT_SEQUENCER, static_cast<uint16_t>(state.value << 8 | SEQUENCER_MAP_MASK));
    } else {
        port_write_word(PORT_GRAPHICS, static_cast<uint16_t>(state.value << 8 | state.index));
    }
}

void fill_planes() {
    for (int plane = 0; plane < 4; ++plane) {
        for (uint32_t offset = 0; offset < 0x10000; ++offset) {
            the_machine.ega_vga.planes[plane][offset] = static_cast<uint8_t>(offset * 7 + plane * 61);
        }
    }
}

struct Outcome {
    std::vector<uint8_t> planes;
    std::vector<uint8_t> read;
    std::vector<uint8_t> latches;
};

Outcome run(int16_t mode, const RegisterState& state, bool one_at_a_time) {
    machine_reset(CARD_VGA);
    EXPECT_EQ(set_display_mode(mode), 1);
    fill_planes();
    apply(state);
    std::vector<uint8_t> source(COUNT);
    for (uint16_t i = 0; i < COUNT; ++i) {
        source[i] = static_cast<uint8_t>(0xA5 ^ (i * 13));
    }
    Outcome outcome;
    outcome.read.resize(COUNT);
    if (one_at_a_time) {
        for (uint16_t i = 0; i < COUNT; ++i) {
            far_copy(far_pointer(A000, static_cast<uint16_t>(OFFSET + i)), host_pointer(&source[i]), 1);
        }
        for (uint16_t i = 0; i < COUNT; ++i) {
            far_copy(host_pointer(&outcome.read[i]), far_pointer(A000, static_cast<uint16_t>(OFFSET + 3 + i)), 1);
        }
    } else {
        far_copy(far_pointer(A000, OFFSET), host_pointer(source.data()), COUNT);
        far_copy(host_pointer(outcome.read.data()), far_pointer(A000, OFFSET + 3), COUNT);
    }
    const uint8_t* planes = &the_machine.ega_vga.planes[0][0];
    outcome.planes.assign(planes, planes + sizeof the_machine.ega_vga.planes);
    outcome.latches.assign(the_machine.ega_vga.latches, the_machine.ega_vga.latches + 4);
    EXPECT_EQ(trap_count(), 0);
    return outcome;
}

TEST(BlockCopy, MatchesByteByByteCopiesInEveryRegisterState) {
    for (int16_t mode : {18, 13, 19}) {
        for (const RegisterState& state : STATES) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << state.name);
            const Outcome block = run(mode, state, false);
            const Outcome bytes = run(mode, state, true);
            EXPECT_TRUE(block.planes == bytes.planes);
            EXPECT_EQ(block.read, bytes.read);
            EXPECT_EQ(block.latches, bytes.latches);
        }
    }
}

} // namespace
