/*
 * Runs a program as the foreground job of a small forked shell on a new pseudo-terminal, and lets
 * a test follow it through one PtyProgram. Single bytes go down the control pipe to the shell;
 * lines of a letter and a number come back on the reports pipe, and pty_read_once gathers them
 * with the terminal output for take_report to turn into program, event and code. start_on_pty must
 * come first and pty_finish last, since pty_finish reaps the shell and closes the descriptors the
 * other calls use.
 */
#include "tests/monitor/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/program_runner.h"

namespace {

[[noreturn]] void start_job(const std::string& path, const std::vector<std::string>& arguments,
                            const PtyProgramOptions& options) {
    setpgid(0, 0);
    // This has to precede the signal reset below: the new group is still in the background, and
    // the SIGTTOU ignore inherited from run_shell keeps the call from stopping the job.
    tcsetpgrp(STDIN_FILENO, getpid());
    // As a shell starts a job: every signal at its default (the test
    // process may ignore SIGPIPE), none blocked.
    for (int number = 1; number < NSIG; ++number) {
        signal(number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0}; // SIGQUIT and friends leave no core behind
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.address_space_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                           static_cast<rlim_t>(options.address_space_limit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    exec_program(path, arguments, options.working_dir, options.environment);
}

// The session leader on the terminal, doing what an interactive shell does
// for one job; it reports on `reports` and waits for "fg" on `control`.
[[noreturn]] void run_shell(const std::string& path, const std::vector<std::string>& arguments,
                            const PtyProgramOptions& options, int control, int reports) {
    signal(SIGTTOU, SIG_IGN); // the shell hands the terminal on from the background
    char go = 0;
    // Holds the job back until start_on_pty has saved the terminal's settings and sent its byte; a
    // closed pipe ends the shell instead.
    if (read(control, &go, 1) != 1) {
        _exit(0);
    }
    const pid_t job = fork();
    if (job == 0) {
        close(control);
        close(reports);
        start_job(path, arguments, options);
    }
    // Parent and child both do this, because either may run first after the fork; the second call
    // finds the work done or fails without effect.
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    // Goes out before any waitpid, so program is known before the first event. If fork failed this
    // sends "P -1", waitpid finds no child and "L 0" follows.
    dprintf(reports, "P %d\n", job);
    while (true) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR) {
                continue;
            }
            dprintf(reports, "L 0\n");
            _exit(0);
        }
        if (WIFSTOPPED(status)) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
            dprintf(reports, "S %d\n", WSTOPSIG(status));
            char command = 0;
            if (read(control, &command, 1) != 1) {
                kill(-job, SIGKILL);
                _exit(0);
            }
            // Terminal first, then SIGCONT; the other way round the job could wake in the
            // background and be stopped again on touching the terminal.
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        } else {
            dprintf(reports, WIFEXITED(status) ? "X %d\n" : "K %d\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
            _exit(0);
        }
    }
}

void take_report(PtyProgram& run, const std::string& line) {
    constexpr struct {
        char letter;
        JobEvent event;
    } EVENTS[] = {{'S', JOB_STOPPED}, {'X', JOB_EXITED}, {'K', JOB_KILLED}};
    const int value = std::atoi(line.c_str() + 1);
    if (line[0] == 'P') {
        run.program = value;
        return;
    }
    // Stays for "L" and any unknown letter, leaving code alone; "X 3" becomes JOB_EXITED with code
    // 3, "S 20" JOB_STOPPED with code 20.
    run.event = JOB_LOST;
    for (const auto& known : EVENTS) {
        if (known.letter == line[0]) {
            run.event = known.event;
            run.code = value;
        }
    }
}

// What the terminal's input holds, read as a raw terminal would (a line
// without its end stays invisible in canonical mode).
std::string unread_input(const PtyProgram& run) {
    termios raw{};
    tcgetattr(run.slave, &raw);
    const termios settings = raw;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at zero a read with nothing waiting returns 0 instead of blocking; the loop ends
    // after 100 ms without input.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(run.slave, TCSANOW, &raw);
    std::string left;
    pollfd input{run.slave, POLLIN, 0};
    while (poll(&input, 1, 100) > 0) {
        char buffer[64];
        const ssize_t got = read(run.slave, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        left.append(buffer, static_cast<size_t>(got));
    }
    tcsetattr(run.slave, TCSANOW, &settings);
    return left;
}

} // namespace

bool pty_read_once(PtyProgram& run, int milliseconds) {
    pollfd ready[2] = {{run.master, POLLIN, 0}, {run.reports, POLLIN, 0}};
    if (poll(ready, 2, milliseconds) <= 0) {
        return false;
    }
    char buffer[65536];
    bool got_something = false;
    if (ready[0].revents & POLLIN) {
        const ssize_t got = read(run.master, buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<size_t>(got));
            got_something = true;
        }
    }
    if (ready[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t got = read(run.reports, buffer, sizeof buffer);
        if (got > 0) {
            run.reported.append(buffer, static_cast<size_t>(got));
            got_something = true;
        }
        // A report cut off by the read stays in reported until its newline arrives: "P 12", a
        // newline and "X" give the report "P 12" and keep "X".
        for (size_t end = run.reported.find('\n'); end != std::string::npos; end = run.reported.find('\n')) {
            take_report(run, run.reported.substr(0, end));
            run.reported.erase(0, end + 1);
        }
    }
    return got_something;
}

PtyProgram start_on_pty(const std::string& program, const std::vector<std::string>& arguments,
                        const PtyProgramOptions& options) {
    PtyProgram run;
    int control[2];
    int reports[2];
    if (pipe(control) != 0 || pipe(reports) != 0) {
        return run;
    }
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    const std::string path = program_path(program);
    std::fflush(stdout);
    run.shell = forkpty(&run.master, nullptr, nullptr, &size);
    if (run.shell == 0) {
        close(control[1]);
        close(reports[0]);
        run_shell(path, arguments, options, control[0], reports[1]);
    }
    close(control[0]);
    close(reports[1]);
    run.control = control[1];
    run.reports = reports[0];
    if (run.shell < 0) {
        return run;
    }
    // O_NOCTTY keeps the terminal from becoming the test's own. The settings are saved before the
    // "g", so the program cannot have changed them yet.
    run.slave = open(ptsname(run.master), O_RDWR | O_NOCTTY);
    tcgetattr(run.slave, &run.before);
    if (write(run.control, "g", 1) != 1 ||
        !pty_wait(run, [](PtyProgram& r) { return r.program > 0 || r.event != JOB_RUNNING; })) {
        run.program = -1;
    }
    return run;
}

void pty_drain(PtyProgram& run, int milliseconds) {
    pty_wait(
        run, [](PtyProgram&) { return false; }, milliseconds);
}

void pty_continue(PtyProgram& run) {
    // Cleared before the byte goes out, or a following pty_wait would see the old stop.
    run.event = JOB_RUNNING;
    [[maybe_unused]] const ssize_t put = write(run.control, "f", 1);
}

void pty_finish(PtyProgram& run, int seconds) {
    const bool ended = pty_wait(
        run, [](PtyProgram& r) { return r.event == JOB_EXITED || r.event == JOB_KILLED || r.event == JOB_LOST; },
        seconds * 1000);
    // A job that is merely stopped has not ended and is killed here after the wait. One that has
    // ended is left alone, since its number may belong to another process by then.
    if (!ended && run.program > 0) {
        kill(run.program, SIGKILL);
    }
    pty_drain(run, 100);
    if (run.shell > 0) {
        kill(run.shell, SIGKILL);
        waitpid(run.shell, nullptr, 0);
    }
    run.after = pty_settings(run);
    run.left = unread_input(run);
    for (int fd : {run.master, run.slave, run.control, run.reports}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    run.master = run.slave = run.control = run.reports = -1;
}

termios pty_settings(const PtyProgram& run) {
    termios now{};
    tcgetattr(run.slave, &now);
    return now;
}

bool same_settings(const termios& a, const termios& b) {
    // Field by field, since a memcmp of the whole struct would also compare padding.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
