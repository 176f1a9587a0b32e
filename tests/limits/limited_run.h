// Runs one of the kit's programs under resource limits and measures it: a
// file-size limit (RLIMIT_FSIZE, with SIGXFSZ at its default, as a shell's
// `ulimit -f` leaves it: the program itself must keep it from being killed),
// an address-space limit, the run time and the child's peak memory.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct LimitedRun {
    int status = -1;         // exit status, or 128 + signal number
    std::string out;         // standard output
    std::string err;         // standard error
    double seconds = 0;      // wall-clock time of the run
    long peak_memory_kb = 0; // the child's ru_maxrss
};

struct LimitOptions {
    long long file_size_limit = -1;     // bytes; -1: none
    long long address_space_limit = -1; // bytes (RLIMIT_AS); -1: none
    std::string working_dir;
    std::string input = "/dev/null"; // standard input is read from this file
    std::vector<std::pair<std::string, std::string>> environment;
    // Called once the child runs, with its process id; the run's output is
    // collected after it returns.
    std::function<void(pid_t)> while_running;
    int timeout_seconds = 120; // the child is killed after this (a run that hangs)
};

// `program` is a name in build/bin ("vortan") or a path.
LimitedRun run_limited(const std::string& program, const std::vector<std::string>& arguments,
                       const LimitOptions& options);
