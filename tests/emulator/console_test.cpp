// The DOS console's key test and key read on the host's standard input:
// from a pipe, at the end of input, and from a terminal (a pseudo-terminal
// here). Each case runs in a child process with its own standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "dos_entry/console.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

constexpr int END_KEY = 0x1A;

// Runs `body` in a child whose standard input is `input_fd`; the child's
// exit status is body's result (0 = all as expected).
int run_child(int input_fd, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (input_fd >= 0) {
            dup2(input_fd, STDIN_FILENO);
            close(input_fd);
        } else {
            close(STDIN_FILENO);
        }
        machine_reset(CARD_VGA);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Each check that fails gives its own status, so a failure names itself.
int expect_keys(std::initializer_list<std::pair<int, int>> waits_and_keys) {
    int step = 1;
    for (const auto& [waiting, key] : waits_and_keys) {
        if (console_key_waiting() != waiting) {
            return step;
        }
        if (console_read_key() != key) {
            return step + 50;
        }
        ++step;
    }
    return 0;
}

TEST(Console, EachByteOfAPipeIsAKeystrokeAndItsEndCountsAsOne) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "a\x00\xE0", 3), 3);
    close(pipe_fds[1]);
    const int status = run_child(pipe_fds[0], [] {
        return expect_keys({{0xFF, 'a'}, {0xFF, 0x00}, {0xFF, 0xE0}, {0xFF, END_KEY}, {0xFF, END_KEY}});
    });
    close(pipe_fds[0]);
    EXPECT_EQ(status, 0);
}

TEST(Console, EndOfAFileAndAClosedInputNeverHang) {
    char path[] = "/tmp/pcximg-console-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "x", 1), 1);
    lseek(file, 0, SEEK_SET);
    EXPECT_EQ(run_child(file, [] { return expect_keys({{0xFF, 'x'}, {0xFF, END_KEY}}); }), 0);
    close(file);
    unlink(path);

    const int null_input = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_input, 0);
    EXPECT_EQ(run_child(null_input,
                        [] {
                            // A read first, without a test before it.
                            return console_read_key() == END_KEY && console_key_waiting() == 0xFF ? 0 : 1;
                        }),
              0);
    close(null_input);

    EXPECT_EQ(run_child(-1, [] { return expect_keys({{0xFF, END_KEY}}); }), 0);
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// With nothing typed a key test blocks a little, without spinning, and a
// read waits until the key comes.
TEST(Console, WaitingBlocksBrieflyAndReadWaitsForTheKey) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const int writer = pipe_fds[1];
    const pid_t child = fork();
    if (child == 0) {
        close(writer);
        dup2(pipe_fds[0], STDIN_FILENO);
        machine_reset(CARD_VGA);
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_seconds();
        for (int i = 0; i < 10; ++i) {
            if (console_key_waiting() != 0) {
                _exit(1);
            }
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpu_seconds() - cpu_start;
        if (wall < 0.1 || wall > 2.0) {
            _exit(2); // about 20-50 ms a test
        }
        if (cpu > wall / 2) {
            _exit(3);
        }
        _exit(console_read_key() == 'k' ? 0 : 4);
    }
    close(pipe_fds[0]);
    usleep(800 * 1000); // the child's ten tests, then it waits in the read
    ASSERT_EQ(write(writer, "k", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

bool terminal_is_raw(int master) {
    termios settings{};
    return tcgetattr(master, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == 0;
}

bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) {
            return true;
        }
        usleep(5000);
    }
    return false;
}

std::string read_all(int master) {
    std::string text;
    char buffer[256];
    while (true) {
        pollfd input{master, POLLIN, 0};
        if (poll(&input, 1, 2000) <= 0) {
            break;
        }
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// A terminal: raw without echo while the program waits (a key arrives
// without Enter and is not echoed), its settings back afterwards.
TEST(Console, TerminalIsRawForTheWaitAndRestoredAfter) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        machine_reset(CARD_VGA);
        const int key = console_read_key();
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        const bool restored = (after.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
        std::printf("[key=%d restored=%d]", key, restored ? 1 : 0);
        std::fflush(stdout);
        _exit(0);
    }
    ASSERT_TRUE(wait_for([master] { return terminal_is_raw(master); }));
    ASSERT_EQ(write(master, "q", 1), 1);
    const std::string output = read_all(master);
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    EXPECT_EQ(output, "[key=113 restored=1]");
}

TEST(Console, TerminalIsRestoredWhenASignalEndsTheWait) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        int master = -1;
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            machine_reset(CARD_VGA);
            console_read_key();
            _exit(0);
        }
        ASSERT_TRUE(wait_for([master] { return terminal_is_raw(master); }));
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        termios after{};
        ASSERT_EQ(tcgetattr(master, &after), 0);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
        close(master);
    }
}

} // namespace
