// The monitor of the fuzz builds: nothing is shown, so a mode set costs no
// rendering of the screen. render_screen itself (render.cpp) stays, and the
// round-trip target calls it.
#include "monitor/monitor.h"

int monitor_configure(const char*, const char*) {
    return 1;
}

void monitor_mode_leaving() {}

void monitor_mode_entered() {}

void monitor_waiting_for_key() {}

int monitor_take_key(int*) {
    return 0;
}

void monitor_close() {}
