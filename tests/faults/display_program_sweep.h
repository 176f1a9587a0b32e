// Fault sweeps of the two display programs. Each failing call is run twice:
// once as the library sequence of the program, in this process, where the
// machine can be inspected afterwards (mode, BIOS save pointer, heap, far
// heap, fault trap); and once as the program itself, whose status, messages
// and MIRVANTO.PCX must agree with what the sequence met.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/fault_hook.h"
#include "pc/machine.h"
#include "tests/faults/fault_pictures.h"

struct DisplayScenario {
    std::string program; // "vortan" or "lumisk"
    pcximg::pc::CardKind adapter;
    std::string adapter_name; // as PCXIMG_ADAPTER takes it
    int16_t mode;
    FaultPicture picture;
};

// How a run of the program ends.
enum DisplayOutcome {
    OUTCOME_SUCCESS,      // shown (and, for VORTAN, written)
    OUTCOME_NO_MEMORY,    // VORTAN's save area could not be installed
    OUTCOME_READ_FAILED,  // display_image returned 0
    OUTCOME_WRITE_FAILED, // capture_to_file returned 0
};

struct SequenceResult {
    DisplayOutcome outcome = OUTCOME_SUCCESS;
    bool fired = false;         // the armed call was reached
    long long calls_left = -1;  // fault_calls_before_failure after the run
    bool output_exists = false; // MIRVANTO.PCX afterwards
    Bytes output;
};

// What a MIRVANTO.PCX holds before each run, to see whether it is touched.
inline const Bytes EARLIER_OUTPUT = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
inline const char* const OUTPUT_NAME = "MIRVANTO.PCX";

// The program's library sequence in `folder` (the picture and an earlier
// MIRVANTO.PCX are put there first) with the nth call of `kind` failing;
// n = 0 fails nothing. Adds a test failure for every promise the machine
// state breaks afterwards.
SequenceResult run_sequence(const DisplayScenario& scenario, const std::string& folder, pcximg::dos::FaultKind kind,
                            long long n);
// How many calls of `kind` the sequence makes.
long long count_calls(const DisplayScenario& scenario, const std::string& folder, pcximg::dos::FaultKind kind);
// The calls to fail in turn: all of them, or for the byte operations the
// first twenty and then a sample; always up to one past the last call.
std::vector<long long> calls_to_fail(long long calls, bool sampled);
// Every failing call of `kind` in turn, sequence and program side by side.
void sweep_display_program(const DisplayScenario& scenario, pcximg::dos::FaultKind kind);
