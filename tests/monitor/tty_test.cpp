// The terminal view: what it draws (read back through a model terminal),
// that it sends only what changed, and that a real pseudo-terminal gets its
// settings back after a key, after SIGINT, SIGTERM and SIGHUP, and after a
// resize redraws the picture to the new size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos_entry/console.h"
#include "monitor/tty_colours.h"
#include "pc/bios/bios.h"
#include "pc/bios/power_on.h"
#include "pc/video/mode_table.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/monitor/pty_program.h"
#include "tests/monitor/terminal_screen.h"
#include "tests/support/test_files.h"

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Mode 18 pixel values by rectangle, written into the planes.
void fill_rectangle(int x_first, int y_first, int x_end, int y_end, int value) {
    for (int y = y_first; y < y_end; ++y) {
        for (int x = x_first; x < x_end; ++x) {
            const size_t offset = static_cast<size_t>(y * 80 + x / 8);
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            for (int plane = 0; plane < 4; ++plane) {
                uint8_t& byte = the_machine.ega_vga.planes[plane][offset];
                byte = static_cast<uint8_t>((value >> plane) & 1 ? byte | bit : byte & ~bit);
            }
        }
    }
}

// The size of the terminal the view draws on in this process: standard
// input is a pseudo-terminal of this size (the view asks it when standard
// output is not a terminal). The picture takes 80 x 30 cells from column 5,
// each half-cell pixel 8 x 8 pixels of 640 x 480; the status line row 30.
constexpr int TERMINAL_COLUMNS = 90;
constexpr int TERMINAL_ROWS = 31;

// Standard output goes to a file while the view draws in this process.
class TerminalView : public ::testing::Test {
protected:
    void SetUp() override {
        output_path = scratch.file("terminal");
        std::fflush(stdout);
        saved_stdout = dup(STDOUT_FILENO);
        const int file = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
        winsize size = {};
        size.ws_col = TERMINAL_COLUMNS;
        size.ws_row = TERMINAL_ROWS;
        ASSERT_EQ(openpty(&pty_master, &pty_slave, nullptr, nullptr, &size), 0);
        saved_stdin = dup(STDIN_FILENO);
        dup2(pty_slave, STDIN_FILENO);
        machine_reset(CARD_VGA);
        ASSERT_EQ(monitor_configure("tty:24", "test"), 1);
    }
    void TearDown() override {
        monitor_configure("none", "test");
        std::fflush(stdout);
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
        close(pty_slave);
        close(pty_master);
    }
    // What was written since the last call.
    std::string new_output() {
        const Bytes bytes = read_bytes(output_path);
        const std::string text(bytes.begin() + static_cast<long>(consumed), bytes.end());
        consumed = bytes.size();
        return text;
    }
    ScratchDir scratch;
    std::string output_path;
    int saved_stdout = -1;
    int saved_stdin = -1;
    int pty_master = -1;
    int pty_slave = -1;
    size_t consumed = 0;
};

constexpr int PICTURE_LEFT = 5;
constexpr int PICTURE_COLUMNS = 80;
constexpr int PICTURE_ROWS = 30;
constexpr int STATUS_ROW = 30;

// The model terminal of the test's size.
TerminalScreen test_terminal() { return TerminalScreen(TERMINAL_COLUMNS, TERMINAL_ROWS); }

// Half blocks on the model's screen.
int half_blocks(const TerminalScreen& terminal) {
    int count = 0;
    for (const TerminalCell& cell : terminal.cells) {
        count += cell.written && cell.half_block;
    }
    return count;
}

// Half blocks sent in `output`.
int half_blocks_sent(const std::string& output) {
    int count = 0;
    for (size_t at = output.find(HALF_BLOCK); at != std::string::npos; at = output.find(HALF_BLOCK, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(TerminalView, DrawsTheScaledPictureAndThenOnlyWhatChanged) {
    TerminalScreen terminal = test_terminal();
    ASSERT_EQ(bios_set_mode(18), 1);
    terminal_feed(terminal, new_output());
    EXPECT_TRUE(terminal.alternate_screen);
    EXPECT_FALSE(terminal.cursor_visible);
    EXPECT_EQ(half_blocks(terminal), PICTURE_COLUMNS * PICTURE_ROWS) << "the whole black picture";

    // Left half red (4), right half blue (1), the top eight lines white (15):
    // each half-cell pixel covers 8 x 8 pixels of 640 x 480.
    fill_rectangle(0, 0, 320, 480, 4);
    fill_rectangle(320, 0, 640, 480, 1);
    fill_rectangle(0, 0, 640, 8, 15);
    monitor_waiting_for_key();
    const std::string frame = new_output();
    terminal_feed(terminal, frame);
    EXPECT_EQ(half_blocks_sent(frame), PICTURE_COLUMNS * PICTURE_ROWS) << "every cell changed";
    for (int row = 0; row < PICTURE_ROWS; ++row) {
        for (int column = 0; column < terminal.columns; ++column) {
            const TerminalCell& cell = terminal.at(row, column);
            const bool inside = column >= PICTURE_LEFT && column < PICTURE_LEFT + PICTURE_COLUMNS;
            ASSERT_EQ(cell.written, inside) << "row " << row << " column " << column;
            if (!inside) {
                continue;
            }
            const uint32_t side = column < PICTURE_LEFT + PICTURE_COLUMNS / 2 ? 0xAA0000 : 0x0000AA;
            EXPECT_TRUE(cell.half_block);
            EXPECT_EQ(rgb_text(cell.foreground), rgb_text(row == 0 ? 0xFFFFFF : side))
                << "row " << row << " column " << column;
            EXPECT_EQ(rgb_text(cell.background), rgb_text(side)) << "row " << row << " column " << column;
        }
    }

    monitor_waiting_for_key();
    EXPECT_EQ(new_output(), "") << "nothing changed, nothing sent";

    fill_rectangle(632, 472, 640, 480, 15); // the bottom half of the last cell
    monitor_waiting_for_key();
    const int written = terminal.cells_written;
    terminal_feed(terminal, new_output());
    EXPECT_EQ(terminal.cells_written, written + 1);
    const TerminalCell& last = terminal.at(PICTURE_ROWS - 1, PICTURE_LEFT + PICTURE_COLUMNS - 1);
    EXPECT_EQ(rgb_text(last.foreground), "0000AA");
    EXPECT_EQ(rgb_text(last.background), "FFFFFF");

    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    const std::string leaving = new_output();
    terminal_feed(terminal, leaving);
    EXPECT_FALSE(terminal.alternate_screen);
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.foreground, DEFAULT_COLOUR);
    EXPECT_EQ(leaving, GIVE_BACK);
    EXPECT_TRUE(terminal.unknown.empty()) << terminal.unknown.front();

    monitor_close();
    EXPECT_EQ(new_output(), "") << "giving back twice sends nothing";
}

TEST_F(TerminalView, EveryPictureSizeFillsTheSame4To3Area) {
    const struct {
        CardKind adapter;
        int16_t mode;
    } cases[] = {{CARD_VGA, 19}, {CARD_EGA, 16}, {CARD_CGA, 6}, {CARD_HERCULES, MODE_HERCULES_GRAPHICS}};
    for (const auto& c : cases) {
        machine_reset(c.adapter);
        ASSERT_EQ(bios_set_mode(c.mode), 1);
        TerminalScreen terminal = test_terminal();
        terminal_feed(terminal, new_output());
        for (int row = 0; row < PICTURE_ROWS; ++row) {
            for (int column = 0; column < terminal.columns; ++column) {
                const bool inside = column >= PICTURE_LEFT && column < PICTURE_LEFT + PICTURE_COLUMNS;
                EXPECT_EQ(terminal.at(row, column).written, inside) << "mode " << c.mode;
            }
        }
        EXPECT_EQ(half_blocks(terminal), PICTURE_COLUMNS * PICTURE_ROWS) << "mode " << c.mode;
        ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
        new_output();
    }
}

// The last row names the program, the mode in both notations and the
// adapter, and asks for a key while the program waits for one.
TEST_F(TerminalView, StatusLineOnTheLastRow) {
    TerminalScreen terminal = test_terminal();
    ASSERT_EQ(bios_set_mode(19), 1);
    terminal_feed(terminal, new_output());
    const std::string shown = " test - mode 19 (13h) on the VGA";
    EXPECT_EQ(terminal.row_text(STATUS_ROW), shown + std::string(TERMINAL_COLUMNS - shown.size(), ' '));
    monitor_waiting_for_key();
    terminal_feed(terminal, new_output());
    const std::string waiting = shown + " - press a key";
    EXPECT_EQ(terminal.row_text(STATUS_ROW), waiting + std::string(TERMINAL_COLUMNS - waiting.size(), ' '));
    monitor_waiting_for_key();
    EXPECT_EQ(new_output(), "") << "an unchanged status line is not sent again";
    ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
    new_output();

    // A name that could talk to the terminal is shown harmless.
    machine_reset(CARD_EGA);
    ASSERT_EQ(monitor_configure("tty:24", "/bin/bad\x1b]0;x\a"), 1);
    ASSERT_EQ(bios_set_mode(16), 1);
    terminal = test_terminal();
    terminal_feed(terminal, new_output());
    EXPECT_EQ(terminal.row_text(STATUS_ROW).substr(0, 43), " bad?]0;x? - mode 16 (10h) on the EGA      ");
    EXPECT_TRUE(terminal.unknown.empty()) << terminal.unknown.front();
}

// The colours of a 256- and a 16-colour terminal: the nearest entry of the
// xterm cube or grey ramp, and the ANSI colour that the PC colour is on the
// Linux console. Each row: the mode-18 pixel value filling the screen, its
// colour, the palette entry, the ANSI colour.
TEST_F(TerminalView, FewerColoursWhereAsked) {
    const struct {
        int value;
        uint32_t rgb;
        uint32_t entry;
        uint32_t ansi;
    } colours[] = {
        {4, 0xAA0000, 124, 1},                                                // cube (175, 0, 0)
        {1, 0x0000AA, 19, 4},                                                 // cube (0, 0, 175)
        {15, 0xFFFFFF, 231, 15}, {0, 0x000000, 16, 0}, {8, 0x555555, 240, 8}, // the grey ramp's 88 beats the cube's 95
        {14, 0xFFFF55, 227, 11},                                              // cube (255, 255, 95)
        {6, 0xAA5500, 130, 3},                                                // brown: cube (175, 95, 0)
        {7, 0xAAAAAA, 248, 7},                                                // grey 168
    };
    for (const char* setting : {"tty:256", "tty:16"}) {
        SCOPED_TRACE(setting);
        const bool palette = std::string(setting) == "tty:256";
        ASSERT_EQ(monitor_configure(setting, "test"), 1);
        ASSERT_EQ(bios_set_mode(18), 1);
        TerminalScreen terminal = test_terminal();
        for (const auto& colour : colours) {
            SCOPED_TRACE(rgb_text(colour.rgb));
            fill_rectangle(0, 0, 640, 480, colour.value);
            monitor_waiting_for_key();
            terminal_feed(terminal, new_output());
            const uint32_t expected = palette ? PALETTE_COLOUR | colour.entry : ANSI_COLOUR | colour.ansi;
            const TerminalCell& cell = terminal.at(PICTURE_ROWS - 1, PICTURE_LEFT + PICTURE_COLUMNS - 1);
            EXPECT_EQ(cell.foreground, expected);
            EXPECT_EQ(cell.background, expected);
        }
        EXPECT_TRUE(terminal.unknown.empty()) << terminal.unknown.front();
        ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
        new_output();
    }
}

// What a terminal advertises chooses the colours; "tty" follows it.
TEST(TerminalColours, AdvertisedByColortermAndTerm) {
    const struct {
        const char* colorterm;
        const char* term;
        TtyColours colours;
    } cases[] = {
        {"truecolor", "xterm-256color", TTY_24_BIT}, {"24bit", nullptr, TTY_24_BIT},
        {"TrueColor", "linux", TTY_24_BIT},          {nullptr, "xterm-direct", TTY_24_BIT},
        {nullptr, "xterm-kitty", TTY_24_BIT},        {nullptr, "alacritty", TTY_24_BIT},
        {nullptr, "foot-extra", TTY_24_BIT},         {nullptr, "xterm-256color", TTY_256_COLOURS},
        {"", "tmux-256color", TTY_256_COLOURS},      {"yes", "screen-256color", TTY_256_COLOURS},
        {nullptr, "linux", TTY_16_COLOURS},          {nullptr, "xterm", TTY_16_COLOURS},
        {nullptr, "vt100", TTY_16_COLOURS},          {nullptr, nullptr, TTY_16_COLOURS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tty_colours_advertised(c.colorterm, c.term), c.colours)
            << (c.colorterm ? c.colorterm : "(unset)") << " " << (c.term ? c.term : "(unset)");
    }
}

TEST_F(TerminalView, PlainTtyTakesTheColoursTheTerminalAdvertises) {
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    const std::string saved_colorterm = colorterm ? colorterm : "";
    const std::string saved_term = term ? term : "";
    const struct {
        const char* colorterm;
        const char* term;
        const char* sequence; // the background of the black picture
    } cases[] = {
        {"truecolor", "xterm", "\x1b[48;2;0;0;0m"},
        {nullptr, "xterm-256color", "\x1b[48;5;16m"},
        {nullptr, "linux", "\x1b[40m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence + 2);
        c.colorterm ? setenv("COLORTERM", c.colorterm, 1) : unsetenv("COLORTERM");
        setenv("TERM", c.term, 1);
        ASSERT_EQ(monitor_configure("tty", "test"), 1);
        ASSERT_EQ(bios_set_mode(18), 1);
        EXPECT_NE(new_output().find(c.sequence), std::string::npos);
        ASSERT_EQ(bios_set_mode(the_machine.start_mode), 1);
        new_output();
    }
    colorterm ? setenv("COLORTERM", saved_colorterm.c_str(), 1) : unsetenv("COLORTERM");
    term ? setenv("TERM", saved_term.c_str(), 1) : unsetenv("TERM");
}

// ---- a real pseudo-terminal ------------------------------------------------

struct PtyChild {
    pid_t pid = -1;
    int master = -1;
    int slave = -1; // the parent's own handle, to read the settings
    int go = -1;    // the child starts when a byte arrives here
    termios before{};
    std::string output;
};

// The child: mode 18 all white in the terminal view, then a key wait, then
// the start-up mode; its exit status is 0 when the key was 'x'.
[[noreturn]] void waiting_program(int go) {
    char start = 0;
    if (read(go, &start, 1) != 1) {
        _exit(3);
    }
    machine_reset(CARD_VGA);
    if (!monitor_configure("tty:24", "test") || !bios_set_mode(18)) {
        _exit(4);
    }
    fill_rectangle(0, 0, 640, 480, 15);
    const int key = console_read_key();
    bios_set_mode(the_machine.start_mode);
    monitor_close();
    _exit(key == 'x' ? 0 : 5);
}

PtyChild start_child() {
    PtyChild child;
    int go[2];
    if (pipe(go) != 0) {
        return child;
    }
    winsize size = {};
    size.ws_col = 80;
    size.ws_row = 24;
    child.pid = forkpty(&child.master, nullptr, nullptr, &size);
    if (child.pid == 0) {
        close(go[1]);
        waiting_program(go[0]);
    }
    close(go[0]);
    child.go = go[1];
    child.slave = open(ptsname(child.master), O_RDWR | O_NOCTTY);
    tcgetattr(child.slave, &child.before);
    return child;
}

// Reads the child's output until `done` says so or the time is up.
template <typename Done>
bool read_until(PtyChild& child, Done done, int milliseconds = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done(child)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready = {child.master, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count() < 50 ? left.count() : 50)) > 0) {
            char buffer[65536];
            const ssize_t got = read(child.master, buffer, sizeof buffer);
            if (got <= 0) {
                return done(child);
            }
            child.output.append(buffer, static_cast<size_t>(got));
        }
    }
    return true;
}

bool waiting_for_a_key(PtyChild& child) {
    termios now{};
    tcgetattr(child.slave, &now);
    return child.output.find(ENTER_ALTERNATE) != std::string::npos && (now.c_lflag & ICANON) == 0;
}

int finish(PtyChild& child) {
    read_until(
        child, [](PtyChild&) { return false; }, 300); // what is still on its way
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        read_until(
            child, [](PtyChild&) { return false; }, 50);
        if (std::chrono::steady_clock::now() > end) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
    }
    read_until(
        child, [](PtyChild&) { return false; }, 100);
    return status;
}

void expect_terminal_given_back(const PtyChild& child) {
    const size_t entered = child.output.find(ENTER_ALTERNATE);
    ASSERT_NE(entered, std::string::npos);
    const size_t left = child.output.rfind(GIVE_BACK);
    ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
    EXPECT_GT(left, entered);
    EXPECT_EQ(child.output.find(ENTER_ALTERNATE, entered + 1), std::string::npos);
    EXPECT_EQ(child.output.rfind(LEAVE_ALTERNATE), left + std::strlen(GIVE_BACK) - std::strlen(LEAVE_ALTERNATE));
    termios after{};
    tcgetattr(child.slave, &after);
    EXPECT_TRUE(same_settings(child.before, after)) << "terminal settings changed";
}

void close_child(PtyChild& child) {
    close(child.go);
    close(child.slave);
    close(child.master);
}

TEST(TerminalOnPty, AKeyEndsTheWaitAndTheTerminalIsGivenBack) {
    PtyChild child = start_child();
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(write(child.go, "g", 1), 1);
    ASSERT_TRUE(read_until(child, waiting_for_a_key)) << "no picture and key wait";
    ASSERT_EQ(write(child.master, "x", 1), 1);
    const int status = finish(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    expect_terminal_given_back(child);
    close_child(child);
}

TEST(TerminalOnPty, ASignalGivesTheTerminalBackAndStillEndsTheProgram) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtyChild child = start_child();
        ASSERT_GT(child.pid, 0);
        ASSERT_EQ(write(child.go, "g", 1), 1);
        ASSERT_TRUE(read_until(child, waiting_for_a_key)) << "no picture and key wait";
        kill(child.pid, signal_number);
        const int status = finish(child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        expect_terminal_given_back(child);
        close_child(child);
    }
}

TEST(TerminalOnPty, AResizeRedrawsAtTheNewSize) {
    PtyChild child = start_child();
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(write(child.go, "g", 1), 1);
    ASSERT_TRUE(read_until(child, waiting_for_a_key));
    read_until(
        child, [](PtyChild&) { return false; }, 200);
    const size_t before_resize = child.output.size();
    winsize size = {};
    size.ws_col = 100;
    size.ws_row = 31;
    ioctl(child.master, TIOCSWINSZ, &size);
    // 100 x 31 fits 80 x 60 half-cell pixels above the status line: 30 rows from column 10.
    TerminalScreen terminal(100, 31);
    auto redrawn = [&](PtyChild& c) {
        terminal = TerminalScreen(100, 31);
        terminal_feed(terminal, c.output.substr(before_resize));
        return terminal.clears > 0 && terminal.at(29, 89).written;
    };
    EXPECT_TRUE(read_until(child, redrawn)) << "no redraw after the resize";
    for (int row = 0; row < 30; ++row) {
        EXPECT_FALSE(terminal.at(row, 9).written) << "row " << row;
        EXPECT_TRUE(terminal.at(row, 10).written && terminal.at(row, 10).foreground == 0xFFFFFF) << "row " << row;
        EXPECT_TRUE(terminal.at(row, 89).written) << "row " << row;
        EXPECT_FALSE(terminal.at(row, 90).written) << "row " << row;
    }
    ASSERT_EQ(write(child.master, "x", 1), 1);
    const int status = finish(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    expect_terminal_given_back(child);
    close_child(child);
}

} // namespace
