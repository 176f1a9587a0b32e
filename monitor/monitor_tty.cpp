// The terminal view: the picture with upper half blocks (foreground the top
// pixel, background the bottom one) on the alternate screen of the terminal
// on standard output, in 24-bit colour or the nearest of 256 or 16 colours
// (tty_colours.h), scaled to fit with a 4:3 aspect and never finer than the
// picture's own pixels, so that its work and memory are bounded by the
// picture whatever size the terminal reports. A status line takes the last
// row. Only cells that changed since the last frame are sent.
//
// The terminal is given back (attributes reset, cursor shown, alternate
// screen left) when the view is left, at exit, and through the exit guard
// when a signal ends the program. Ctrl-Z leaves the alternate screen before
// the program stops; when it continues the view comes back and is drawn
// again whole.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/exit_guard.h"
#include "monitor/monitor_targets.h"
#include "monitor/tty_colours.h"

namespace pcximg::pc {

using namespace pcximg::dos;

namespace {

constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char LEAVE_SEQUENCE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char CLEAR_SEQUENCE[] = "\x1b[0m\x1b[2J";
constexpr char RESET_ATTRIBUTES[] = "\x1b[0m";
constexpr char ERASE_LINE[] = "\x1b[0m\x1b[2K";
constexpr char UPPER_HALF_BLOCK[] = "\xe2\x96\x80";
constexpr int DEFAULT_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 24;
constexpr uint64_t NO_CELL = ~0ull;
constexpr uint32_t NO_COLOUR = ~0u;

struct TtyView {
    volatile sig_atomic_t shown;         // the alternate screen is entered
    volatile sig_atomic_t resized;       // SIGWINCH (or a stop) since the last frame: draw everything
    volatile sig_atomic_t left_for_stop; // the view was shown when the program stopped
    bool handlers_installed;
    int columns;
    int rows;
    int picture_width;
    int picture_height;
    TtyColours colours;
    std::vector<uint64_t> cells; // what the terminal shows: top colour code << 24 | bottom code
    std::string status;          // what the status row shows
    std::string output;
};

TtyView view;

// Writes everything, also when standard output shares a non-blocking file
// description with the console's input. Safe in a signal handler.
void write_all(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
            poll(&ready, 1, 100);
        } else if (written < 0 && errno != EINTR) {
            return;
        }
    }
}

void leave_for_good() {
    if (view.shown) {
        write_all(LEAVE_SEQUENCE, sizeof LEAVE_SEQUENCE - 1);
        view.shown = 0;
    }
}

void leave_for_stop() {
    if (view.shown) {
        write_all(LEAVE_SEQUENCE, sizeof LEAVE_SEQUENCE - 1);
        view.shown = 0;
        view.left_for_stop = 1;
    }
}

// The screen is the shell's after a stop: the view enters it again and the
// next frame draws every cell.
void come_back() {
    if (view.left_for_stop) {
        write_all(ENTER_SEQUENCE, sizeof ENTER_SEQUENCE - 1);
        view.left_for_stop = 0;
        view.shown = 1;
    }
    view.resized = 1;
}

void window_size_changed(int) { view.resized = 1; }

void leave_at_exit() { tty_view_leave(); }

// Installed once and kept: the actions do nothing while the view is not shown.
void install_handlers() {
    if (view.handlers_installed) {
        return;
    }
    view.handlers_installed = true;
    const GuardActions actions = {leave_for_good, leave_for_stop, come_back};
    exit_guard_add(&actions);
    struct sigaction resize = {};
    resize.sa_handler = window_size_changed;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    std::atexit(leave_at_exit);
}

void terminal_size(int* columns, int* rows) {
    winsize size = {};
    if ((ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) &&
        size.ws_col > 0 && size.ws_row > 0) {
        *columns = size.ws_col;
        *rows = size.ws_row;
    } else {
        *columns = DEFAULT_COLUMNS;
        *rows = DEFAULT_ROWS;
    }
}

// The picture area in half-cell pixels: as large as fits, 4 wide to 3 high
// (a half block is about square), an even number of pixels high, and no
// more pixels in either direction than the picture has.
void fit_picture(int columns, int rows, const ScreenPicture* picture, int* width, int* height) {
    int fitted_width = columns;
    if (fitted_width > picture->width) {
        fitted_width = picture->width;
    }
    if (fitted_width * 3 > picture->height * 4) {
        fitted_width = picture->height * 4 / 3;
    }
    if (fitted_width * 3 > rows * 2 * 4) {
        fitted_width = rows * 2 * 4 / 3;
    }
    *width = fitted_width > 0 ? fitted_width : 1;
    const int fitted_height = (*width * 3 / 4) & ~1;
    *height = fitted_height > 1 ? fitted_height : 2;
}

// The source range [first, end) that target pixel `index` of `count` covers.
void source_span(int index, int count, int source_size, int* first, int* end) {
    *first = index * source_size / count;
    *end = (index + 1) * source_size / count;
    if (*end <= *first) {
        *end = *first + 1;
    }
}

// The average colour of a block of source pixels, as 0xRRGGBB.
uint32_t block_colour(const ScreenPicture* picture, int x_first, int x_end, int y_first, int y_end) {
    uint32_t sums[3] = {0, 0, 0};
    for (int y = y_first; y < y_end; ++y) {
        const uint8_t* pixel = picture->rgb + (static_cast<size_t>(y) * picture->width + x_first) * 3;
        for (int x = x_first; x < x_end; ++x, pixel += 3) {
            sums[0] += pixel[0];
            sums[1] += pixel[1];
            sums[2] += pixel[2];
        }
    }
    const uint32_t count = static_cast<uint32_t>((x_end - x_first) * (y_end - y_first));
    return ((sums[0] / count) << 16) | ((sums[1] / count) << 8) | (sums[2] / count);
}

void append_cursor_move(std::string& output, int row, int column) {
    char sequence[24];
    const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
    output.append(sequence, static_cast<size_t>(length));
}

// The status text on the last row, cut to the row; drawn again only when
// it changed or the screen was cleared.
void draw_status(std::string& output, const char* status, int columns, int rows) {
    std::string text(status);
    if (text.size() > static_cast<size_t>(columns)) {
        text.resize(static_cast<size_t>(columns));
    }
    if (text == view.status) {
        return;
    }
    view.status = text;
    append_cursor_move(output, rows - 1, 0);
    output += ERASE_LINE;
    output += text;
}

} // namespace

void tty_view_show(const ScreenPicture* picture, TtyColours colours, const char* status) {
    install_handlers();
    std::string& output = view.output;
    output.clear();
    std::fflush(stdout);
    std::fflush(stderr);
    int columns = 0;
    int rows = 0;
    terminal_size(&columns, &rows);
    if (!view.shown) {
        output += ENTER_SEQUENCE;
        view.cells.clear();
        view.status.clear();
    } else if (view.resized || columns != view.columns || rows != view.rows || picture->width != view.picture_width ||
               picture->height != view.picture_height || colours != view.colours) {
        output += CLEAR_SEQUENCE;
        view.cells.clear();
        view.status.clear();
    }
    view.resized = 0;
    view.columns = columns;
    view.rows = rows;
    view.picture_width = picture->width;
    view.picture_height = picture->height;
    view.colours = colours;

    // The last row is the status line's, when there is a row to spare.
    const int status_rows = rows > 1 ? 1 : 0;
    const int picture_rows = rows - status_rows;
    int width = 0;
    int height = 0;
    fit_picture(columns, picture_rows, picture, &width, &height);
    const int cell_rows = height / 2;
    const int left = (columns - width) / 2;
    const int top = (picture_rows - cell_rows) / 2;
    view.cells.resize(static_cast<size_t>(width) * static_cast<size_t>(cell_rows), NO_CELL);

    std::vector<int> x_first(static_cast<size_t>(width));
    std::vector<int> x_end(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        source_span(x, width, picture->width, &x_first[static_cast<size_t>(x)], &x_end[static_cast<size_t>(x)]);
    }
    uint32_t foreground = NO_COLOUR;
    uint32_t background = NO_COLOUR;
    for (int row = 0; row < cell_rows; ++row) {
        int upper_first = 0;
        int upper_end = 0;
        int lower_first = 0;
        int lower_end = 0;
        source_span(row * 2, height, picture->height, &upper_first, &upper_end);
        source_span(row * 2 + 1, height, picture->height, &lower_first, &lower_end);
        bool cursor_here = false;
        for (int x = 0; x < width; ++x) {
            const size_t sx = static_cast<size_t>(x);
            const uint32_t upper =
                tty_colour_code(block_colour(picture, x_first[sx], x_end[sx], upper_first, upper_end), colours);
            const uint32_t lower =
                tty_colour_code(block_colour(picture, x_first[sx], x_end[sx], lower_first, lower_end), colours);
            const uint64_t cell = (static_cast<uint64_t>(upper) << 24) | lower;
            uint64_t& shown = view.cells[static_cast<size_t>(row) * static_cast<size_t>(width) + sx];
            if (shown == cell) {
                cursor_here = false;
                continue;
            }
            shown = cell;
            if (!cursor_here) {
                append_cursor_move(output, top + row, left + x);
                cursor_here = true;
            }
            if (upper != foreground) {
                tty_append_colour(output, true, upper, colours);
                foreground = upper;
            }
            if (lower != background) {
                tty_append_colour(output, false, lower, colours);
                background = lower;
            }
            output += UPPER_HALF_BLOCK;
        }
    }
    if (foreground != NO_COLOUR) {
        output += RESET_ATTRIBUTES;
    }
    if (status_rows > 0) {
        draw_status(output, status, columns, rows);
    }
    view.shown = 1;
    write_all(output.data(), output.size());
}

void tty_view_leave() {
    if (!view.shown) {
        return;
    }
    view.shown = 0;
    view.cells.clear();
    view.status.clear();
    write_all(LEAVE_SEQUENCE, sizeof LEAVE_SEQUENCE - 1);
}

} // namespace pcximg::pc
