/*
 * Fails one chosen call at a time in the display sequences of VORTAN and LUMISK, first through
 * library calls in this process and then in the program itself, and compares the two. count_calls
 * measures a run whose armed call is out of reach, calls_to_fail turns that count into call
 * numbers, and run_sequence plays each one and hands back the outcome and the output bytes.
 * sweep_display_program derives from that result the status, messages and files the program must
 * show. Both runs start from the same two files, written afresh each time.
 */
#include "tests/faults/display_program_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dos/dos_heap.h"
#include "pc/bios/bios_data_area.h"
#include "pc/bios/power_on.h"
#include "pc/memory.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/palette_capture.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/pc_access.h"
#include "tests/support/decode_picture.h"
#include "tests/support/program_runner.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

constexpr long long NEVER = 1LL << 40; // an armed call no run reaches
constexpr int16_t FIRST_SAVE_AREA_MODE = 13;
constexpr int16_t LAST_SAVE_AREA_MODE = 18;
constexpr int16_t CAPTURE_WIDTH = 640;
constexpr int16_t CAPTURE_HEIGHT = 480;
constexpr long long FIRST_CALLS_ALL = 20; // byte operations: each of the first ones fails in turn
constexpr long long SAMPLES = 30;         // ... then about this many more

// A name other than vortan gets LUMISK's line. The sweep expects it on standard output with one
// more newline, and again at the head of the read and write messages.
std::string banner_line(const std::string& program) {
    return program == "vortan" ? "\nVORTAN - PCX Image File Write Demonstration Program\n"
                               : "\nLUMISK - PCX Image File Display Demonstration Program\n";
}

std::string expected_error(const DisplayScenario& scenario, DisplayOutcome outcome) {
    switch (outcome) {
    case OUTCOME_SUCCESS: return "";
    // This message is expected without the banner line in front.
    case OUTCOME_NO_MEMORY: return "ERROR: out of memory.\n";
    case OUTCOME_READ_FAILED:
        return banner_line(scenario.program) + "\nERROR: Could not read file " + scenario.picture.name + ".\n";
    case OUTCOME_WRITE_FAILED:
        return banner_line(scenario.program) + "\nERROR: Could not write file " + OUTPUT_NAME + ".\n";
    }
    return "";
}

// Packs segment and offset into one number, so two pointers match only when both halves do:
// C000:0010h gives C0000010h and C001:0000h gives C0010000h, though both name one address.
uint32_t save_pointer_value() {
    const FarPtr table = memory_read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
    return static_cast<uint32_t>(table.segment) << 16 | table.offset;
}

// What the folder holds after every run: the picture and a MIRVANTO.PCX
// (the earlier one, or the capture), and nothing else.
std::vector<std::string> expected_entries(const DisplayScenario& scenario) {
    std::vector<std::string> names = {OUTPUT_NAME, scenario.picture.name};
    // Sorted because run_sequence compares whole vectors, where order counts.
    std::sort(names.begin(), names.end());
    return names;
}

// Puts the earlier output back before a run, since a successful capture replaces it and the next
// failing run would then be checked against the wrong bytes.
void put_files(const DisplayScenario& scenario, const std::string& folder) {
    std::filesystem::create_directories(folder);
    write_bytes(folder + "/" + scenario.picture.name, scenario.picture.bytes);
    write_bytes(folder + "/" + OUTPUT_NAME, EARLIER_OUTPUT);
}

// VORTAN's calls in its order.
DisplayOutcome vortan_calls(const DisplayScenario& scenario, const std::string& input, const std::string& output) {
    const int16_t mode = scenario.mode;
    EXPECT_TRUE(set_display_mode(mode));
    SaveAreaHook* hook = nullptr;
    // The save area is tried in modes 13 to 18 when the card is not a VGA: mode 16 on the EGA
    // installs it, mode 18 on the VGA leaves hook null.
    if (mode >= FIRST_SAVE_AREA_MODE && mode <= LAST_SAVE_AREA_MODE && adapter_is_vga() != 1 &&
        !install_save_area(&hook)) {
        set_display_mode(DEFAULT_MODE);
        return OUTCOME_NO_MEMORY;
    }
    // Stands unless display_image succeeds; a picture that was not shown is not captured.
    DisplayOutcome outcome = OUTCOME_READ_FAILED;
    if (display_image(input.c_str(), mode, 0)) {
        outcome = capture_to_file(output.c_str(), mode, 0, CAPTURE_WIDTH, CAPTURE_HEIGHT) ? OUTCOME_SUCCESS
                                                                                          : OUTCOME_WRITE_FAILED;
    }
    // The capture needs the picture's mode, so the mode goes back after it. The hook is removed
    // last, on failed runs as well as successful ones.
    set_display_mode(DEFAULT_MODE);
    if (hook != nullptr) {
        remove_save_area(hook);
    }
    return outcome;
}

// LUMISK's calls; the key it waits for is not part of the library.
DisplayOutcome lumisk_calls(const DisplayScenario& scenario, const std::string& input) {
    EXPECT_TRUE(set_display_mode(scenario.mode));
    const int shown = display_image(input.c_str(), scenario.mode, 0);
    set_display_mode(DEFAULT_MODE);
    return shown ? OUTCOME_SUCCESS : OUTCOME_READ_FAILED;
}

} // namespace

SequenceResult run_sequence(const DisplayScenario& scenario, const std::string& folder, FaultKind kind, long long n) {
    put_files(scenario, folder);
    const std::string output = folder + "/" + OUTPUT_NAME;
    machine_reset(scenario.adapter);
    fault_reset();
    // The baselines are taken after the resets and before arming, so they describe the state this
    // run has to return to.
    const uint32_t pointer_at_power_on = save_pointer_value();
    const long long heap_before = heap_blocks_in_use();
    const long long far_before = far_blocks_in_use();
    fault_arm(kind, n);

    SequenceResult result;
    const std::string input = folder + "/" + scenario.picture.name;
    result.outcome =
        scenario.program == "vortan" ? vortan_calls(scenario, input, output) : lumisk_calls(scenario, input);
    // Both values belong to the armed fault, so they are read before fault_reset.
    result.fired = fault_fired(kind) != 0;
    result.calls_left = fault_calls_before_failure(kind);
    fault_reset();

    EXPECT_EQ(the_machine.mode, the_machine.start_mode) << "the start-up mode was not restored";
    EXPECT_EQ(save_pointer_value(), pointer_at_power_on) << "0040:00A8h was not put back";
    EXPECT_EQ(heap_blocks_in_use(), heap_before) << "heap blocks left behind";
    EXPECT_EQ(far_blocks_in_use(), far_before) << "far blocks left behind";
    EXPECT_EQ(trap_count(), 0) << "access outside the video window";

    EXPECT_EQ(folder_entries(folder), expected_entries(scenario)) << "a temporary was left";
    // A missing file leaves output empty, which the comparisons with EARLIER_OUTPUT below report
    // as a failure.
    result.output_exists = file_exists(output);
    if (result.output_exists) {
        result.output = read_bytes(output);
    }
    switch (result.outcome) {
    case OUTCOME_SUCCESS:
        if (scenario.program == "vortan") {
            EXPECT_TRUE(decode_picture(output).ok) << "the written file does not decode";
        } else {
            EXPECT_EQ(result.output, EARLIER_OUTPUT);
        }
        break;
    case OUTCOME_NO_MEMORY:
    case OUTCOME_READ_FAILED: EXPECT_EQ(result.output, EARLIER_OUTPUT) << "an earlier MIRVANTO.PCX was touched"; break;
    case OUTCOME_WRITE_FAILED:
        EXPECT_EQ(result.output, EARLIER_OUTPUT) << "a failed capture touched the earlier MIRVANTO.PCX";
        break;
    }
    return result;
}

// Arming call NEVER leaves NEVER - 1 calls ahead of it, and each call made uses up one. After 7
// calls NEVER - 8 are left, and the subtraction gives 7.
long long count_calls(const DisplayScenario& scenario, const std::string& folder, FaultKind kind) {
    const SequenceResult result = run_sequence(scenario, folder, kind, NEVER);
    EXPECT_FALSE(result.fired);
    return NEVER - 1 - result.calls_left;
}

// Numbers start at 1 and end at calls + 1, a run in which nothing should fire; with calls = 0 that
// is the only one.
std::vector<long long> calls_to_fail(long long calls, bool sampled) {
    std::vector<long long> points;
    if (!sampled || calls <= FIRST_CALLS_ALL + SAMPLES) {
        for (long long n = 1; n <= calls + 1; ++n) {
            points.push_back(n);
        }
        return points;
    }
    for (long long n = 1; n <= FIRST_CALLS_ALL; ++n) {
        points.push_back(n);
    }
    // The added 1 keeps the stride above zero and the sample within SAMPLES. For 100 calls it is
    // 80 / 30 + 1 = 3, giving 23, 26 and so on up to 98.
    const long long stride = (calls - FIRST_CALLS_ALL) / SAMPLES + 1;
    for (long long n = FIRST_CALLS_ALL + stride; n < calls - 1; n += stride) {
        points.push_back(n);
    }
    // The loop above stops short of calls - 1, so no number is listed twice.
    for (long long n = calls - 1; n <= calls + 1; ++n) {
        points.push_back(n);
    }
    return points;
}

void sweep_display_program(const DisplayScenario& scenario, FaultKind kind) {
    ScratchDir dir;
    const long long calls = count_calls(scenario, dir.file("sequence"), kind);
    const bool sampled = kind == FAULT_FILE_GET_BYTE || kind == FAULT_FILE_PUT_BYTE;
    const std::string program_dir = dir.file("program");
    for (const long long n : calls_to_fail(calls, sampled)) {
        const std::string fault = std::string(fault_kind_name(kind)) + ":" + std::to_string(n);
        SCOPED_TRACE(scenario.program + " " + scenario.picture.name + " mode " + std::to_string(scenario.mode) +
                     " on " + scenario.adapter_name + ", " + fault + " of " + std::to_string(calls));
        const SequenceResult sequence = run_sequence(scenario, dir.file("sequence"), kind, n);
        // Holds only if the sequence makes the same number of calls on each run; the last point,
        // calls + 1, must not fire.
        EXPECT_EQ(sequence.fired, n <= calls);

        put_files(scenario, program_dir);
        ProgramOptions options;
        options.working_dir = program_dir;
        options.input = "x";
        options.environment = {
            {"PCXIMG_FAULT", fault}, {"PCXIMG_SCREEN", "none"}, {"PCXIMG_ADAPTER", scenario.adapter_name}};
        const ProgramRun run =
            run_program(scenario.program, {scenario.picture.name, std::to_string(scenario.mode)}, options);
        // The outcome decides the status, not whether the fault fired, because a run may pass over
        // a failed call and still succeed.
        EXPECT_EQ(run.status, sequence.outcome == OUTCOME_SUCCESS ? 0 : 2) << run.err;
        EXPECT_EQ(run.out, banner_line(scenario.program) + "\n");
        EXPECT_EQ(run.err, expected_error(scenario, sequence.outcome));
        const std::string output = program_dir + "/" + OUTPUT_NAME;
        EXPECT_EQ(folder_entries(program_dir), expected_entries(scenario)) << "the program left a temporary";
        EXPECT_EQ(file_exists(output), sequence.output_exists);
        if (file_exists(output) && sequence.output_exists) {
            EXPECT_EQ(read_bytes(output), sequence.output) << "the program wrote another MIRVANTO.PCX";
        }
        // HasFailure covers the whole test so far, so a failure in count_calls also ends the sweep
        // after its first point.
        if (::testing::Test::HasFailure()) {
            return; // one broken run tells enough; the rest would repeat it
        }
    }
}
