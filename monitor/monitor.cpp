// The monitor's settings (PCXIMG_SCREEN) and the hooks the BIOS and the
// console call: they decide when a picture goes to the PNG files, the
// terminal view and the window.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/printable.h"
#include "monitor/monitor.h"
#include "monitor/monitor_targets.h"
#include "pc/machine.h"
#include "pc/video/mode_table.h"

namespace pcximg::pc {

using namespace pcximg::dos;

namespace {

constexpr const char SCREEN_VARIABLE[] = "PCXIMG_SCREEN";
constexpr const char PNG_PREFIX[] = "png:";

struct MonitorState {
    bool tty;
    TtyColours tty_colours; // as asked for, or as the terminal advertises them
    bool window;
    bool window_required;  // asked for by name: an error when none can open
    bool tty_if_no_window; // "auto": the terminal view when no window opens
    std::vector<std::string> png_paths;
    std::string program;
    bool picture_failed;      // a PNG picture could not be written
    bool picture_left;        // a graphics mode was just left ...
    ScreenPicture last_shown; // ... showing this picture
    ScreenPicture frame;
};

MonitorState monitor;

void choose_automatically() {
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    if (window_display_present()) {
        monitor.window = true;
        monitor.tty_if_no_window = terminal;
    } else if (terminal) {
        monitor.tty = true;
    }
}

bool is_named(const std::string& item, const char* name) { return strcasecmp(item.c_str(), name) == 0; }

// "tty" with the colours the terminal advertises, or tty:24, tty:256 or
// tty:16 forcing them.
bool take_tty(const std::string& item) {
    const struct {
        const char* name;
        TtyColours colours;
    } forms[] = {{"tty:24", TTY_24_BIT}, {"tty:256", TTY_256_COLOURS}, {"tty:16", TTY_16_COLOURS}};
    for (const auto& form : forms) {
        if (is_named(item, form.name)) {
            monitor.tty = true;
            monitor.tty_colours = form.colours;
            return true;
        }
    }
    return false;
}

// One comma-separated item; false when it is not an accepted value. The
// names may be typed in any case; a PNG path keeps its own.
bool take_item(const std::string& item) {
    if (is_named(item, "tty")) {
        monitor.tty = true;
    } else if (take_tty(item)) {
        // the colours are forced
    } else if (is_named(item, "window")) {
        monitor.window = true;
        monitor.window_required = true;
    } else if (is_named(item, "none")) {
        // shows nothing, also when combined with others
    } else if (is_named(item, "auto")) {
        choose_automatically();
    } else if (strncasecmp(item.c_str(), PNG_PREFIX, std::strlen(PNG_PREFIX)) == 0 &&
               item.size() > std::strlen(PNG_PREFIX)) {
        monitor.png_paths.push_back(item.substr(std::strlen(PNG_PREFIX)));
    } else {
        return false;
    }
    return true;
}

std::string base_name(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void clear_targets() {
    monitor.tty = false;
    monitor.tty_colours = tty_colours_advertised(std::getenv("COLORTERM"), std::getenv("TERM"));
    monitor.window = false;
    monitor.window_required = false;
    monitor.tty_if_no_window = false;
    monitor.png_paths.clear();
    monitor.picture_failed = false;
    monitor.picture_left = false;
}

std::string window_title() { return monitor.program + " - mode " + std::to_string(the_machine.mode); }

const char* adapter_name() {
    switch (the_machine.adapter) {
    case CARD_EGA: return "EGA";
    case CARD_CGA: return "CGA";
    case CARD_HERCULES: return "Hercules";
    case CARD_VGA: break;
    }
    return "VGA";
}

// "lumisk - mode 19 (13h) on the VGA - press a key": the program's name
// with anything but printable ASCII shown as '?', so it cannot talk to the
// terminal.
std::string status_line(bool waiting_for_key) {
    std::string program = monitor.program;
    for (char& c : program) {
        if (c < ' ' || c > '~') {
            c = '?';
        }
    }
    char mode[48];
    if (the_machine.mode == MODE_HERCULES_GRAPHICS) {
        std::snprintf(mode, sizeof mode, "Hercules graphics");
    } else {
        std::snprintf(mode, sizeof mode, "mode %d (%02Xh)", the_machine.mode, static_cast<unsigned>(the_machine.mode));
    }
    return " " + program + " - " + mode + " on the " + adapter_name() + (waiting_for_key ? " - press a key" : "");
}

void show_frame(bool waiting_for_key) {
    if (monitor.window && !window_show(&monitor.frame, window_title().c_str())) {
        monitor.window = false;
        monitor.tty = monitor.tty || monitor.tty_if_no_window;
    }
    if (monitor.tty) {
        tty_view_show(&monitor.frame, monitor.tty_colours, status_line(waiting_for_key).c_str());
    }
}

void write_pictures() {
    for (const std::string& path : monitor.png_paths) {
        if (!png_write_picture(path.c_str(), &monitor.last_shown)) {
            monitor.picture_failed = true;
        }
    }
}

} // namespace

int monitor_configure(const char* setting, const char* program_name) {
    monitor_close();
    clear_targets();
    monitor.program = base_name(program_name);
    const std::string value = setting != nullptr && setting[0] != '\0' ? setting : "auto";
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!take_item(item)) {
            std::fprintf(stderr, "ERROR: %s=", SCREEN_VARIABLE);
            print_with_name(stderr,
                            "%s is not valid; use png:PATH, tty (tty:24, tty:256, tty:16), window, none "
                            "or auto (several joined with commas, for example tty,png:shot.png)\n",
                            value.c_str());
            clear_targets();
            return 0;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (monitor.window_required && !window_prepare(1)) {
        clear_targets();
        return 0;
    }
    machine_watch_mode_sets(ModeSetWatcher{monitor_mode_leaving, monitor_mode_entered});
    return 1;
}

void monitor_mode_leaving() {
    monitor.picture_left = !monitor.png_paths.empty() && render_screen(&monitor.last_shown) != 0;
}

void monitor_mode_entered() {
    const bool text_mode = the_machine.mode == MODE_COLOUR_TEXT || the_machine.mode == MODE_MONO_TEXT;
    if (!text_mode) {
        // Nothing to draw on when no view is open: the PNG files want the picture only as it is left.
        if ((monitor.tty || monitor.window) && render_screen(&monitor.frame)) {
            show_frame(false);
        }
    } else {
        tty_view_leave();
        window_hide();
        if (monitor.picture_left && the_machine.mode == the_machine.start_mode) {
            write_pictures();
        }
    }
    monitor.picture_left = false;
}

void monitor_waiting_for_key() {
    if (monitor.window) {
        window_poll();
    }
    if ((monitor.tty || monitor.window) && render_screen(&monitor.frame)) {
        show_frame(true);
    }
}

int monitor_take_key(int* key) { return monitor.window ? window_take_key(key) : 0; }

int monitor_window_open() { return monitor.window && window_is_open(); }

int monitor_wrote_everything() { return !monitor.picture_failed; }

void monitor_close() {
    tty_view_leave();
    window_close();
}

} // namespace pcximg::pc
