/*
 * Forks a child that sets its own limits and streams before it becomes the program, while the
 * parent drains its output and then reaps it. The order in the parent matters: close the write
 * ends, call while_running, collect until both pipes end, then wait for the status and memory use.
 * Failures before the fork throw; setup failures in the child show up as exit status 126.
 */
#include "tests/limits/limited_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/program_runner.h"

namespace {

// In the child: limits, streams, folder, environment, then the program.
[[noreturn]] void start_child(const std::string& path, const std::vector<std::string>& arguments,
                              const LimitOptions& options, int out_fd, int err_fd) {
    // An ignored signal stays ignored across exec, so the defaults are restored here whatever the
    // test process had set.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    for (const auto& [resource, bytes] :
         {std::pair{RLIMIT_FSIZE, options.file_size_limit}, std::pair{RLIMIT_AS, options.address_space_limit}}) {
        const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        if (bytes >= 0 && setrlimit(resource, &limit) != 0) {
            _exit(126);
        }
    }
    // Opened before exec_program is handed the working folder, so a relative input path is
    // resolved from the test's own folder.
    const int input = open(options.input.c_str(), O_RDONLY);
    if (input < 0 || dup2(input, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
        _exit(126);
    }
    exec_program(path, arguments, options.working_dir, options.environment);
}

// Reads both pipes to their ends; kills the child when that takes too long.
void collect(pid_t child, int timeout_seconds, int out_fd, int err_fd, LimitedRun* run) {
    bool out_open = true;
    bool err_open = true;
    char chunk[65536];
    // The time allowed starts here, after while_running has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The loop goes on after the kill to read what is left up to end of file. Repeating
            // the kill is harmless, as the child has not been reaped yet.
            kill(child, SIGKILL);
        }
        pollfd fds[2] = {{out_open ? out_fd : -1, POLLIN, 0}, {err_open ? err_fd : -1, POLLIN, 0}};
        // Waking each second lets the deadline be noticed even when the child prints nothing; poll
        // skips an entry whose descriptor is -1.
        if (poll(fds, 2, 1000) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                (i == 0 ? run->out : run->err).append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                (i == 0 ? out_open : err_open) = false;
            }
        }
    }
}

} // namespace

LimitedRun run_limited(const std::string& program, const std::vector<std::string>& arguments,
                       const LimitOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps a child started by another thread at the same time from holding these
    // write ends open and delaying end of file. The child's dup2 copies on 1 and 2 do not carry
    // the flag.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string path = program_path(program);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        start_child(path, arguments, options, out_pipe[1], err_pipe[1]);
    }
    // While the parent held a write end, collect would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.while_running) {
        options.while_running(child);
    }
    LimitedRun run;
    collect(child, options.timeout_seconds, out_pipe[0], err_pipe[0], &run);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wait_status = 0;
    rusage usage{};
    // Reaping comes last, so the process id stays valid for while_running and collect even if the
    // child has already ended.
    while (wait4(child, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by SIGKILL (9) gives 137.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.peak_memory_kb = usage.ru_maxrss;
    return run;
}
