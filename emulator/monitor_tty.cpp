// The terminal view: the picture in 24-bit colour with half blocks on the
// alternate screen of the terminal on standard output.
#include "emulator/monitor_targets.h"

void tty_view_show(const ScreenPicture*) {}

void tty_view_leave() {}
