// The DOS console on the host's standard input.
//
// A terminal is switched to raw mode without echo (signals still work, so
// Ctrl-C ends the program) at the first key test or read of a wait and
// stays so until the wait ends with the key read; then whatever is left in
// the terminal's input (the rest of an arrow key's sequence, keys typed
// ahead) is discarded, so that nothing of it reaches the shell. The exit
// guard gives the terminal its settings back when a signal ends or stops
// the program, and takes raw mode again when it continues. A pipe or a file
// gives one keystroke a byte, and its end counts as a keystroke that never
// runs out, except while the monitor shows a window: then only the window
// ends the wait.
#include "dos_entry/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "dos/exit_guard.h"
#include "monitor/monitor.h"
#include "pc/machine.h"

namespace pcximg::dos {

using namespace pcximg::pc;

namespace {

constexpr int KEY_WAITING = 0xFF;
constexpr int NO_KEY = 0x00;
constexpr int POLL_MILLISECONDS = 30; // one key test blocks this long at most
// Ctrl-Z, what a read at the end of input delivers.
constexpr int END_OF_INPUT_KEY = 0x1A;
// After the key, the rest of its sequence may still be on its way.
constexpr int DRAIN_MILLISECONDS = 25;
constexpr int DRAIN_ROUNDS = 10;

// The host terminal, not the emulated PC: what it was before the wait.
struct TerminalWait {
    volatile sig_atomic_t raw; // raw mode is set for a wait
    termios saved;
    termios raw_settings;
    bool guarded;
};

TerminalWait terminal;

void give_terminal_back() {
    if (terminal.raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
    }
}

void take_raw_mode_again() {
    if (terminal.raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw_settings);
    }
}

void ending() {
    give_terminal_back();
    terminal.raw = 0;
}

void enter_raw_mode() {
    if (terminal.raw || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal.saved) != 0) {
        return;
    }
    if (!terminal.guarded) {
        const GuardActions actions = {ending, give_terminal_back, take_raw_mode_again};
        terminal.guarded = exit_guard_add(&actions) != 0;
    }
    terminal.raw_settings = terminal.saved;
    terminal.raw_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    terminal.raw_settings.c_cc[VMIN] = 1;
    terminal.raw_settings.c_cc[VTIME] = 0;
    terminal.raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw_settings);
}

// Reads and drops what is still arriving, then everything the terminal
// holds; the terminal is in raw mode, so nothing of it was echoed.
void discard_terminal_input() {
    for (int round = 0; round < DRAIN_ROUNDS; ++round) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, DRAIN_MILLISECONDS) <= 0) {
            break;
        }
        unsigned char bytes[256];
        if (read(STDIN_FILENO, bytes, sizeof bytes) <= 0) {
            break;
        }
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
}

void end_the_wait() {
    if (!terminal.raw) {
        return;
    }
    discard_terminal_input();
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
    terminal.raw = 0;
}

// A window of the monitor keeps the wait going after the input ended.
bool key_ready() {
    const ConsoleState& console = the_machine.console;
    return console.pending_key >= 0 || (console.input_ended && !monitor_window_open());
}

// Takes one keystroke into the console's pending key if one comes within
// the poll time; the end of input (or an input that cannot be read) ends
// the input for good.
void take_input_key() {
    ConsoleState& console = the_machine.console;
    int key = 0;
    if (monitor_take_key(&key)) {
        console.pending_key = key & 0xFF;
        return;
    }
    if (console.input_ended) {
        poll(nullptr, 0, POLL_MILLISECONDS);
        return;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, POLL_MILLISECONDS);
    if (ready < 0) {
        if (errno != EINTR) {
            console.input_ended = 1;
        }
        return;
    }
    if (ready == 0) {
        return;
    }
    if (input.revents & POLLNVAL) {
        console.input_ended = 1;
        return;
    }
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) {
        console.pending_key = byte;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        console.input_ended = 1;
    }
}

} // namespace

int console_key_waiting() {
    monitor_waiting_for_key();
    if (!key_ready()) {
        enter_raw_mode();
        take_input_key();
    }
    return key_ready() ? KEY_WAITING : NO_KEY;
}

int console_read_key() {
    if (!key_ready()) {
        enter_raw_mode();
        while (!key_ready()) {
            monitor_waiting_for_key();
            take_input_key();
        }
    }
    ConsoleState& console = the_machine.console;
    int key = END_OF_INPUT_KEY;
    if (console.pending_key >= 0) {
        key = console.pending_key;
        console.pending_key = -1;
    }
    end_the_wait();
    return key;
}

void console_close() { end_the_wait(); }

} // namespace pcximg::dos
