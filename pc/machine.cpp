// The one machine record, its power-on state, and the watcher of mode sets.
#include "pc/machine.h"

#include <cstring>

namespace pcximg::pc {

Machine the_machine;

namespace {

// Not part of the record: the wiring stays when a test resets the machine.
ModeSetWatcher mode_set_watcher;

// Power-on of a record whose memories are zero but for what their touched
// ranges hold.
void power_on(CardKind adapter) {
    the_machine.adapter = adapter;
    the_machine.console = ConsoleState{-1, 0};
    ega_vga_power_on(&the_machine.ega_vga, adapter == CARD_VGA);
    far_heap_reset();
}

} // namespace

void machine_clear(CardKind adapter) {
    std::memset(&the_machine, 0, sizeof the_machine);
    power_on(adapter);
}

void machine_clear_touched(CardKind adapter) {
    memory_clear_touched();
    ega_vga_clear_touched(&the_machine.ega_vga);
    cga_clear_touched(&the_machine.cga);
    hercules_clear_touched(&the_machine.hercules);
    trap_clear();
    power_on(adapter);
}

void machine_watch_mode_sets(ModeSetWatcher watcher) { mode_set_watcher = watcher; }

void machine_mode_leaving() {
    if (mode_set_watcher.leaving != nullptr) {
        mode_set_watcher.leaving();
    }
}

void machine_mode_entered() {
    if (mode_set_watcher.entered != nullptr) {
        mode_set_watcher.entered();
    }
}

} // namespace pcximg::pc
