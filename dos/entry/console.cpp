// The DOS console on the host's standard input.
//
// A terminal is switched to raw mode without echo (signals still work, so
// Ctrl-C ends the program) for each wait and switched back at its end; a
// signal that ends the program during a wait restores it first. A pipe or
// a file gives one keystroke a byte, and its end counts as a keystroke
// that never runs out.
#include "dos/entry/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pc/machine.h"
#include "monitor/monitor.h"

namespace {

constexpr int KEY_WAITING = 0xFF;
constexpr int NO_KEY = 0x00;
constexpr int POLL_MILLISECONDS = 30; // one key test blocks this long at most
// Ctrl-Z, what a read at the end of input delivers.
constexpr int END_OF_INPUT_KEY = 0x1A;
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// The host terminal, not the emulated PC: what it was before the wait.
struct TerminalWait {
    volatile sig_atomic_t raw;
    termios saved;
    struct sigaction previous[SIGNAL_COUNT];
};

TerminalWait terminal;

extern "C" void restore_and_end(int signal_number) {
    if (terminal.raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
        terminal.raw = 0;
    }
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (ENDING_SIGNALS[i] == signal_number) {
            sigaction(signal_number, &terminal.previous[i], nullptr);
        }
    }
    raise(signal_number);
}

void enter_raw_mode() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal.saved) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = restore_and_end;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], &action, &terminal.previous[i]);
    }
    termios raw = terminal.saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal.raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void leave_raw_mode() {
    if (!terminal.raw) {
        return;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
    terminal.raw = 0;
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], &terminal.previous[i], nullptr);
    }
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

bool key_ready() { return the_machine.console.pending_key >= 0 || the_machine.console.input_ended; }

} // namespace

int console_key_waiting() {
    monitor_waiting_for_key();
    if (!key_ready()) {
        enter_raw_mode();
        take_input_key();
        leave_raw_mode();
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
        leave_raw_mode();
    }
    ConsoleState& console = the_machine.console;
    if (console.pending_key >= 0) {
        const int key = console.pending_key;
        console.pending_key = -1;
        return key;
    }
    return END_OF_INPUT_KEY;
}
