// The window target of a build without SDL2: asking for it is an error.
#include <cstdio>

#include "monitor/monitor_targets.h"

namespace pcximg::pc {

bool window_display_present() { return false; }

int window_prepare(int report_errors) {
    if (report_errors) {
        std::fprintf(stderr, "ERROR: PCXIMG_SCREEN=window needs window support (SDL2), which this build lacks\n");
    }
    return 0;
}

int window_show(const ScreenPicture*, const char*) { return 0; }

void window_hide() {}

void window_poll() {}

int window_take_key(int*) { return 0; }

bool window_is_open() { return false; }

void window_close() {}

} // namespace pcximg::pc
