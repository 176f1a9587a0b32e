// The emulated PC: one machine record holding every device's state.
//
// Each device keeps its state in a record of its own, declared beside the
// device's code and changed only by it; the machine gathers them in
// `the_machine`, so a test can put the whole PC back to power-on with
// machine_reset (pc/bios/power_on.h).
#pragma once

#include <cstdint>

#include "pc/console_state.h"
#include "pc/far_heap.h"
#include "pc/memory.h"
#include "pc/trap.h"
#include "pc/video/cga.h"
#include "pc/video/ega_vga.h"
#include "pc/video/hercules.h"
#include "pc/video/touched.h"
#include "pc/video/video.h"

namespace pcximg::pc {

struct Machine {
    CardKind adapter;
    int16_t mode;                // current mode: 3 or 7 (text), 4-6, 13-19, or 255 (Hercules graphics)
    int16_t start_mode;          // the mode at power-on, restored by DEFAULT_MODE
    uint8_t memory[MEMORY_SIZE]; // RAM, BIOS data area, ROM; A0000h-BFFFFh unused (decoded to the adapter)
    TouchedRange memory_touched[MEMORY_BANKS]; // owned by memory.cpp
    EgaVgaState ega_vga;
    CgaState cga;
    HerculesState hercules;
    FaultTrap trap;
    ConsoleState console;
    FarHeapState far_heap;
};

extern Machine the_machine;

// Every device as it is when the power comes on, with `adapter` installed:
// memory and registers zero, no key pending, the far heap empty, the trap
// clear. The BIOS's power-on (pc/bios/power_on.h) builds on it. Clears the
// whole record, also what was written straight into it.
void machine_clear(CardKind adapter);
// The same state, clearing only what the devices recorded as written since
// the last power-on (pc/video/touched.h) and their registers: the cost of
// what the last run touched. Valid when every write went through the devices,
// as the library's and the BIOS's do, not straight into the record.
void machine_clear_touched(CardKind adapter);

inline bool ega_vga_installed() { return the_machine.adapter == CARD_EGA || the_machine.adapter == CARD_VGA; }

// Who wants to know when the video mode changes (the monitor): `leaving`
// just before the mode changes and memory is cleared, `entered` just after
// the new mode is in place. One watcher; null functions for none.
struct ModeSetWatcher {
    void (*leaving)();
    void (*entered)();
};
void machine_watch_mode_sets(ModeSetWatcher watcher);
// Called by the BIOS mode set.
void machine_mode_leaving();
void machine_mode_entered();

} // namespace pcximg::pc
