/*
 * Runs a program as a child process with its three standard streams on pipes, feeding and draining
 * them from one poll loop so that neither side can block the other. run_in_folder only fills in a
 * ProgramOptions and hands it to run_program, which settles the path, forks, and leaves the
 * child's half to exec_program. The parent then loops until both output streams are closed or the
 * deadline passes, and only after that reaps the child and turns its wait status into one number.
 * command_output is separate and goes through the shell instead.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

std::string program_path(const std::string& name) {
    // A name with a slash skips the build folder. A relative one is looked up from working_dir,
    // because execv runs after the chdir.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    return std::string(PCXIMG_BIN_DIR) + "/" + name;
}

namespace {

// Reads the flags first and adds to them, so that the descriptor's other flags survive.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

void exec_program(const std::string& path, const std::vector<std::string>& arguments, const std::string& working_dir,
                  const std::vector<std::pair<std::string, std::string>>& environment) {
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) {
        // _exit rather than exit: the forked child holds copies of the parent's stdio buffers and
        // exit handlers, which must not run a second time.
        _exit(126);
    }
    for (const auto& [name, value] : environment) {
        // The 1 replaces an existing value, so when a name is listed twice the later pair wins.
        setenv(name.c_str(), value.c_str(), 1);
    }
    // `strings` owns the text that argv points into. It has to be complete before the pointers are
    // taken, since a later insertion could move the strings.
    std::vector<std::string> strings{path};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : strings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails, as a successful one does not return.
    _exit(127);
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string path = program_path(program);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The copies on 0, 1 and 2 stay open. A leftover copy of in_pipe[1] would keep the child
        // from ever seeing the end of its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        exec_program(path, arguments, options.working_dir, options.environment);
    }
    // The parent gives up the child's ends. While it held a write end of an output pipe, read
    // could not report end of file and the loop would run to the deadline.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // With a blocking write, a large input could stall the parent while the child is itself
    // stalled on a full output pipe.
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);
    // A child that ends without reading its input then makes write fail with EPIPE instead of
    // killing the test process. The setting stays in force after this call.
    signal(SIGPIPE, SIG_IGN);

    ProgramRun run;
    size_t written = 0;
    int input_fd = in_pipe[1];
    if (options.input.empty()) {
        close(input_fd);
        input_fd = -1;
    }
    bool out_open = true, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    while (out_open || err_open) {
        pollfd fds[3];
        int count = 0;
        // Closed streams are left out of the poll set, so positions shift: with standard output
        // closed, standard error is slot 0 and input slot 1. A slot of -1 means not polled this
        // round.
        int out_slot = -1, err_slot = -1, in_slot = -1;
        if (out_open) {
            out_slot = count;
            fds[count++] = {out_pipe[0], POLLIN, 0};
        }
        if (err_open) {
            err_slot = count;
            fds[count++] = {err_pipe[0], POLLIN, 0};
        }
        if (input_fd >= 0) {
            in_slot = count;
            fds[count++] = {input_fd, POLLOUT, 0};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        // The 100 ms limit brings the loop back to the deadline check even when the child is
        // silent.
        if (poll(fds, static_cast<nfds_t>(count), 100) < 0 && errno != EINTR) {
            break;
        }
        char chunk[65536];
        auto drain = [&](int slot, int fd, std::string& sink, bool& open) {
            // Any event counts, a hang-up included, because the read that returns 0 is what marks
            // the stream as closed.
            if (slot < 0 || fds[slot].revents == 0) {
                return;
            }
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got > 0) {
                sink.append(chunk, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                open = false;
            }
        };
        drain(out_slot, out_pipe[0], run.out, out_open);
        drain(err_slot, err_pipe[0], run.err, err_open);
        if (in_slot >= 0 && fds[in_slot].revents != 0) {
            const ssize_t put = write(input_fd, options.input.data() + written, options.input.size() - written);
            if (put > 0) {
                written += static_cast<size_t>(put);
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR) {
                // The child no longer takes input, so the rest counts as written and the pipe is
                // closed just below.
                written = options.input.size();
            }
            if (written >= options.input.size()) {
                close(input_fd);
                input_fd = -1;
            }
        }
    }
    if (input_fd >= 0) {
        close(input_fd);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // Exit status 3 gives 3; a child killed at the deadline by SIGKILL (9) gives 137.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

ProgramRun run_in_folder(const std::string& program, const std::string& folder,
                         const std::vector<std::string>& arguments, const std::string& adapter,
                         const std::vector<std::pair<std::string, std::string>>& more, const std::string& input) {
    ProgramOptions options;
    options.working_dir = folder;
    options.input = input;
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    if (!adapter.empty()) {
        options.environment.emplace_back("PCXIMG_ADAPTER", adapter);
    }
    // Appended last, so a pair in `more` replaces the PCXIMG_SCREEN or PCXIMG_ADAPTER set above.
    options.environment.insert(options.environment.end(), more.begin(), more.end());
    return run_program(program, arguments, options);
}

std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}
