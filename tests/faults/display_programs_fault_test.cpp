// VORTAN and LUMISK with every heap and far-heap allocation and every file
// operation failing in turn, each in a run of its own, on a 16-colour
// planar file, a 256-colour file with trailer and a CGA file: every run ends
// with the status and message of the failure it met (or succeeds when that
// failure is one the programs may pass over), the start-up mode and the
// BIOS save pointer restored, nothing leaked, and an earlier MIRVANTO.PCX
// untouched by every run that fails.
#include <gtest/gtest.h>

#include "dos/dos_heap.h"
#include "pc/bios/power_on.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"
#include "tests/faults/display_program_sweep.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

struct SweepCase {
    DisplayScenario scenario;
    FaultKind kind;
};

std::vector<DisplayScenario> scenarios() {
    return {
        // EGA: the save area comes from the far heap.
        {"vortan", CARD_EGA, "ega", 16, planar_picture()}, {"vortan", CARD_VGA, "vga", 18, planar_picture()},
        {"vortan", CARD_VGA, "vga", 19, vga256_picture()}, {"vortan", CARD_CGA, "cga", 4, cga_picture()},
        {"lumisk", CARD_EGA, "ega", 16, planar_picture()}, {"lumisk", CARD_VGA, "vga", 19, vga256_picture()},
        {"lumisk", CARD_CGA, "cga", 4, cga_picture()},
    };
}

std::vector<SweepCase> sweep_cases() {
    std::vector<SweepCase> cases;
    for (const DisplayScenario& scenario : scenarios()) {
        for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
            cases.push_back({scenario, static_cast<FaultKind>(kind)});
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<SweepCase>& info) {
    const DisplayScenario& s = info.param.scenario;
    return s.program + "_" + s.adapter_name + "_mode" + std::to_string(s.mode) + "_" + fault_kind_name(info.param.kind);
}

struct DisplayProgramFaults : ::testing::TestWithParam<SweepCase> {};

TEST_P(DisplayProgramFaults, EveryCallFailsInTurn) { sweep_display_program(GetParam().scenario, GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(All, DisplayProgramFaults, ::testing::ValuesIn(sweep_cases()), case_name);

// A failed write is discarded, not deleted afterwards: no delete is tried
// (so none can fail), and an earlier capture stays as it was.
TEST(CaptureFaults, AFailedWriteDeletesNothing) {
    ScratchDir dir;
    const DisplayScenario scenario{"vortan", CARD_VGA, "vga", 19, vga256_picture()};
    write_bytes(dir.file(scenario.picture.name), scenario.picture.bytes);
    write_bytes(dir.file(OUTPUT_NAME), EARLIER_OUTPUT);
    machine_reset(CARD_VGA);
    fault_reset();
    const long long heap_before = heap_blocks_in_use();
    ASSERT_TRUE(set_display_mode(19));
    ASSERT_TRUE(display_image(dir.file(scenario.picture.name).c_str(), 19, 0));
    fault_arm(FAULT_FILE_WRITE, 1);
    fault_arm(FAULT_FILE_REMOVE, 1);
    EXPECT_EQ(capture_to_file(dir.file(OUTPUT_NAME).c_str(), 19, 0, 640, 480), 0);
    EXPECT_FALSE(fault_fired(FAULT_FILE_REMOVE));
    fault_reset();
    set_display_mode(DEFAULT_MODE);
    EXPECT_EQ(heap_blocks_in_use(), heap_before);
    EXPECT_EQ(read_bytes(dir.file(OUTPUT_NAME)), EARLIER_OUTPUT);
}

} // namespace
