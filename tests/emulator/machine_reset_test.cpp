// machine_reset_touched, the power-on that clears only what the devices
// wrote: after runs that reach every part of the PC through its devices, it
// leaves the record byte for byte as machine_reset leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/bios/power_on.h"
#include "pc/far_heap.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"
#include "pc/video_bus.h"
#include "tests/emulator/emulator_test_support.h"

using namespace pcximg::pc;

namespace {

constexpr CardKind ADAPTERS[] = {CARD_VGA, CARD_EGA, CARD_CGA, CARD_HERCULES};
constexpr int16_t MODES[] = {4, 5, 6, 13, 14, 15, 16, 17, 18, 19, MODE_HERCULES_GRAPHICS};

std::vector<uint8_t> record() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&the_machine);
    return std::vector<uint8_t>(bytes, bytes + sizeof the_machine);
}

// Every mode the adapter has, each window filled through the CPU's path,
// the palette and DAC loaded, far memory taken and written, and accesses
// the trap records.
void busy_run() {
    std::vector<uint8_t> pattern(0x8000);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    for (const int16_t mode : MODES) {
        if (!bios_set_mode(mode)) {
            continue;
        }
        const AddressRange window = current_video_window();
        const auto segment = static_cast<uint16_t>(window.first >> 4);
        const auto size = static_cast<uint16_t>(window.end - window.first < pattern.size() ? window.end - window.first
                                                                                           : pattern.size());
        memory_copy(far_pointer(segment, 0), host_pointer(pattern.data()), size);
        memory_write_byte(far_pointer(segment, static_cast<uint16_t>(size - 1)), 0xFF);
        Int10Registers palette = int10(0x10, 0x00);
        palette.bl = 3;
        palette.bh = 0x2A;
        bios_int10(&palette);
    }
    const FarPtr block = far_alloc(3000);
    memory_copy(block, host_pointer(pattern.data()), 3000);
    far_alloc(100);
    memory_write_byte(far_pointer(0x9000, 0x1234), 0x5A);
    bios_set_mode(MODE_COLOUR_TEXT);
}

TEST(MachineResetTouched, LeavesTheRecordMachineResetLeaves) {
    for (const CardKind before : ADAPTERS) {
        for (const CardKind after : ADAPTERS) {
            SCOPED_TRACE(testing::Message() << adapter_label(before) << " then " << adapter_label(after));
            machine_reset(before);
            busy_run();
            machine_reset_touched(after);
            const std::vector<uint8_t> touched = record();
            machine_reset(after);
            const std::vector<uint8_t> full = record();
            ASSERT_EQ(touched.size(), full.size());
            size_t first_difference = 0;
            while (first_difference < full.size() && touched[first_difference] == full[first_difference]) {
                ++first_difference;
            }
            EXPECT_EQ(first_difference, full.size()) << "the records differ from byte " << first_difference;
        }
    }
}

// A power-on after a power-on touches what power-on itself writes, no more:
// the text screen, the BIOS data area and the ROM tables.
TEST(MachineResetTouched, PowerOnTouchesOnlyWhatItWrites) {
    machine_reset(CARD_VGA);
    uint32_t touched = 0;
    for (const TouchedRange& range : the_machine.memory_touched) {
        touched += range.end - range.begin;
    }
    EXPECT_LT(touched, 4096u) << "bytes of conventional memory and ROM touched by power-on";
    EXPECT_EQ(the_machine.ega_vga.planes_touched[2].end, 0u);
    EXPECT_EQ(the_machine.ega_vga.planes_touched[3].end, 0u);
}

} // namespace
