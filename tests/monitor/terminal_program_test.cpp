// lumisk's terminal view as a user meets it, on a pseudo-terminal led by a
// small shell: every signal that ends the program gives the terminal back,
// Ctrl-Z leaves the screen to the shell and fg takes it back, a key typed
// during the wait is never echoed and what follows it never reaches the
// shell, a terminal of any reported size is drawn at once within bounded
// memory, and running out of memory ends with the message and the terminal
// given back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/monitor/pty_program.h"
#include "tests/support/kit_samples.h"
#include "tests/support/test_files.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true; // no address-space limits, and slower
#else
constexpr bool SANITIZED = false;
#endif

// The 640 x 480 picture on an 80 x 24 terminal, above the status line: 61 x 22 cells.
constexpr size_t CELLS_80_BY_24 = 61 * 22;

size_t count_of(const std::string& text, const std::string& piece, size_t from = 0) {
    size_t count = 0;
    for (size_t at = text.find(piece, from); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

bool is_raw(const termios& settings) { return (settings.c_lflag & (ICANON | ECHO)) == 0; }

struct TerminalProgram : ::testing::Test {
    ScratchDir dir;
    std::string picture;
    PtyProgramOptions options;

    void SetUp() override {
        for (const KitSample& sample : make_kit_samples(dir.path)) {
            if (sample.mode == 18) {
                picture = sample.name;
            }
        }
        ASSERT_FALSE(picture.empty());
        options.working_dir = dir.path;
        options.environment = {{"PCXIMG_SCREEN", "tty"}};
    }
    PtyProgram start() { return start_on_pty("lumisk", {picture, "18"}, options); }

    // The picture is up and the program waits for its key.
    static bool waiting(PtyProgram& run) {
        return run.output.find(ENTER_ALTERNATE) != std::string::npos && is_raw(pty_settings(run));
    }
    // The alternate screen was left after it was last entered, and the
    // terminal has the settings it had before the program (now, or as
    // pty_finish left it).
    static void expect_given_back(const PtyProgram& run) {
        const size_t entered = run.output.rfind(ENTER_ALTERNATE);
        ASSERT_NE(entered, std::string::npos);
        const size_t left = run.output.rfind(GIVE_BACK);
        ASSERT_NE(left, std::string::npos) << "the alternate screen was not left";
        EXPECT_GT(left, entered);
        const termios now = run.slave >= 0 ? pty_settings(run) : run.after;
        EXPECT_TRUE(same_settings(now, run.before)) << "terminal settings changed";
    }
};

TEST_F(TerminalProgram, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtyProgram run = start();
        ASSERT_GT(run.program, 0);
        ASSERT_TRUE(pty_wait(run, waiting)) << "no picture and key wait";
        kill(run.program, signal_number);
        pty_finish(run);
        EXPECT_EQ(run.event, JOB_KILLED);
        EXPECT_EQ(run.code, signal_number) << "the program must end as the signal would end it";
        expect_given_back(run);
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(TerminalProgram, CtrlZLeavesTheScreenToTheShellAndFgTakesItBack) {
    PtyProgram run = start();
    ASSERT_GT(run.program, 0);
    ASSERT_TRUE(pty_wait(run, waiting));
    pty_drain(run, 100);
    ASSERT_EQ(write(run.master, "\x1a", 1), 1); // Ctrl-Z
    ASSERT_TRUE(pty_wait(run, [](PtyProgram& r) { return r.event == JOB_STOPPED; })) << "the program did not stop";
    EXPECT_EQ(run.code, SIGTSTP);
    pty_drain(run, 100);
    expect_given_back(run); // the shell's prompt lands on the normal screen, with echo and a cursor
    EXPECT_EQ(run.output.substr(run.output.size() - std::strlen(GIVE_BACK)), GIVE_BACK);

    const size_t before_fg = run.output.size();
    pty_continue(run);
    auto redrawn = [before_fg](PtyProgram& r) {
        return r.output.find(ENTER_ALTERNATE, before_fg) != std::string::npos &&
               count_of(r.output, HALF_BLOCK, before_fg) >= CELLS_80_BY_24 && is_raw(pty_settings(r));
    };
    EXPECT_TRUE(pty_wait(run, redrawn)) << "fg did not bring the whole picture back in raw mode";
    ASSERT_EQ(write(run.master, "x", 1), 1);
    pty_finish(run);
    EXPECT_EQ(run.event, JOB_EXITED);
    EXPECT_EQ(run.code, 0);
    expect_given_back(run);
}

// Raw mode holds for the whole wait, so nothing typed is echoed onto the
// picture; an arrow key ends the wait, and the rest of its sequence and
// whatever was typed after it stay away from the shell.
TEST_F(TerminalProgram, KeysTypedDuringTheWaitNeverReachTheShell) {
    PtyProgram run = start();
    ASSERT_GT(run.program, 0);
    ASSERT_TRUE(pty_wait(run, waiting));
    int samples_not_raw = 0;
    for (int sample = 0; sample < 100; ++sample) {
        samples_not_raw += !is_raw(pty_settings(run));
        usleep(3000);
    }
    EXPECT_EQ(samples_not_raw, 0) << "the terminal left raw mode during the wait";
    ASSERT_EQ(write(run.master, "\x1b[Aqz", 5), 5); // an arrow key, then two typed ahead
    pty_finish(run);
    EXPECT_EQ(run.event, JOB_EXITED);
    EXPECT_EQ(run.code, 0);
    expect_given_back(run);
    EXPECT_EQ(run.left, "");
    EXPECT_EQ(run.output.find("qz"), std::string::npos) << "typed keys were echoed";
}

// 65535 x 65535 cells: the view draws no more cells than the picture has
// pixels (640 x 240 cells of half blocks for 640 x 480), at once, within an
// address space of 2 GB.
TEST_F(TerminalProgram, AHugeTerminalIsDrawnAtOnceInLittleMemory) {
    options.columns = 65535;
    options.rows = 65535;
    if (!SANITIZED) {
        options.address_space_limit = 2LL << 30;
    }
    const auto start_time = std::chrono::steady_clock::now();
    PtyProgram run = start();
    ASSERT_GT(run.program, 0);
    constexpr size_t CELLS = 640 * 240;
    const bool drawn = pty_wait(run, [](PtyProgram& r) { return count_of(r.output, HALF_BLOCK) >= CELLS; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    ASSERT_TRUE(drawn) << "the picture was not drawn";
    EXPECT_LT(seconds, SANITIZED ? 10.0 : 1.0);
    ASSERT_TRUE(pty_wait(run, waiting));
    ASSERT_EQ(write(run.master, "x", 1), 1);
    pty_finish(run);
    EXPECT_EQ(run.event, JOB_EXITED);
    EXPECT_EQ(run.code, 0);
    // The first frame draws every cell, the picture then only those it changed.
    EXPECT_LE(count_of(run.output, HALF_BLOCK), 2 * CELLS) << "more cells than the picture has pixels";
    expect_given_back(run);
}

// Just above the least address space the program needs to show its
// picture, the terminal made huge during the wait runs the monitor out of
// memory: the run ends with "ERROR: out of memory." and status 2, after the
// terminal was given back, and it never aborts. Every run on the way either
// draws and ends with the key or ends so.
TEST_F(TerminalProgram, RunningOutOfMemoryEndsWithTheMessageAndTheTerminalBack) {
    if (SANITIZED) {
        GTEST_SKIP() << "AddressSanitizer needs more address space than any limit tried";
    }
    constexpr long long STEP = 256 << 10;
    constexpr size_t HUGE_FRAME = 640 * 240;
    // One run under `limit`, the terminal made huge once the wait began
    // when `resize` is set; true when the program reached the wait.
    auto run_under = [&](long long limit, bool resize, PtyProgram* run) {
        options.address_space_limit = limit;
        *run = start();
        const bool waits = run->program > 0 &&
                           pty_wait(*run, [](PtyProgram& r) { return waiting(r) || r.event != JOB_RUNNING; }) &&
                           run->event == JOB_RUNNING;
        if (waits && resize) {
            const size_t drawn = count_of(run->output, HALF_BLOCK);
            winsize huge = {};
            huge.ws_col = 65535;
            huge.ws_row = 65535;
            ioctl(run->master, TIOCSWINSZ, &huge);
            pty_wait(*run, [drawn](PtyProgram& r) {
                return r.event != JOB_RUNNING || count_of(r.output, HALF_BLOCK) >= drawn + HUGE_FRAME;
            });
        }
        if (waits) {
            [[maybe_unused]] const ssize_t put = write(run->master, "x", 1);
        }
        pty_finish(*run);
        return waits;
    };
    long long too_small = 4 << 20;
    long long enough = 64 << 20;
    PtyProgram run;
    ASSERT_TRUE(run_under(enough, false, &run)) << "64 MB should be plenty";
    while (enough - too_small > STEP) {
        const long long middle = (too_small + enough) / 2;
        (run_under(middle, false, &run) ? enough : too_small) = middle;
    }
    int out_of_memory = 0;
    for (long long limit = enough; limit < enough + (16 << 20) && out_of_memory == 0; limit += STEP) {
        SCOPED_TRACE(std::to_string(limit >> 10) + " KB");
        run_under(limit, true, &run);
        ASSERT_EQ(run.event, JOB_EXITED) << "ended by signal " << run.code;
        if (run.code == 0) {
            expect_given_back(run);
            continue;
        }
        EXPECT_EQ(run.code, 2);
        if (run.output.find("ERROR: out of memory.") != std::string::npos) {
            ++out_of_memory;
            expect_given_back(run);
            EXPECT_GT(run.output.find("ERROR: out of memory."), run.output.rfind(GIVE_BACK))
                << "the message must come after the terminal is given back";
        }
    }
    EXPECT_GT(out_of_memory, 0) << "no limit ran the monitor out of memory";
}

} // namespace
