// Times whole programs, start-up included, side by side: each command runs
// once per round, the commands in turn, so that a busy machine slows them
// alike. Standard input comes from /dev/null and the output goes nowhere.
//
//   time_programs ROUNDS [--fresh PATH]... --label NAME COMMAND [ARGUMENTS...] [--label NAME COMMAND...]
//
// --fresh PATH removes PATH (a file, or a folder with all it holds) before
// every round, outside the time: a program that writes it then writes it
// afresh each time, and the last round's outputs are left to be checked. (Rewriting a file that the run before has just
// written makes the file system wait for that write to reach the disk first, which measures the disk rather than the
// program.)
//
// Prints one line per command: its name, the best and the median wall time
// in milliseconds, the exit status of its last run and its largest peak
// memory (resident set) in kilobytes.
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Program {
    std::string label;
    std::vector<char*> arguments; // null-terminated
    std::vector<double> milliseconds;
    int status = 0;
    long peak_kilobytes = 0;
};

double now_ms() {
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) {
    remove(path);
    return 0;
}

void remove_paths(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// Runs the program once; false when it cannot be started.
bool run_once(Program* program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now_ms();
    pid_t child;
    const int failed =
        posix_spawnp(&child, program->arguments[0], &actions, nullptr, program->arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    program->milliseconds.push_back(now_ms() - start);
    program->peak_kilobytes = std::max(program->peak_kilobytes, usage.ru_maxrss);
    program->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

int usage(const char* name) {
    std::fprintf(stderr,
                 "usage: %s ROUNDS [--fresh PATH]... --label NAME COMMAND [ARGUMENTS...] [--label NAME COMMAND...]\n",
                 name);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        return usage(argv[0]);
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<Program> programs;
    std::vector<std::string> fresh_files;
    for (int at = 2; at < argc; ++at) {
        if (programs.empty() && std::strcmp(argv[at], "--fresh") == 0 && at + 1 < argc) {
            fresh_files.push_back(argv[++at]);
        } else if (std::strcmp(argv[at], "--label") == 0 && at + 2 < argc) {
            programs.push_back(Program{argv[at + 1], {}, {}, 0, 0});
            at += 1;
        } else if (!programs.empty()) {
            programs.back().arguments.push_back(argv[at]);
        } else {
            return usage(argv[0]);
        }
    }
    if (rounds < 1 || programs.empty()) {
        return usage(argv[0]);
    }
    for (Program& program : programs) {
        if (program.arguments.empty()) {
            return usage(argv[0]);
        }
        program.arguments.push_back(nullptr);
    }
    for (int round = 0; round < rounds; ++round) {
        remove_paths(fresh_files);
        for (Program& program : programs) {
            if (!run_once(&program)) {
                std::fprintf(stderr, "ERROR: cannot start %s\n", program.arguments[0]);
                return 2;
            }
        }
    }
    for (Program& program : programs) {
        std::vector<double>& times = program.milliseconds;
        std::sort(times.begin(), times.end());
        std::printf("%s %.3f %.3f %d %ld\n", program.label.c_str(), times.front(), times[times.size() / 2],
                    program.status, program.peak_kilobytes);
    }
    return 0;
}
