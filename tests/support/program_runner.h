// Runs one of the kit's programs (from build/bin) as a child process, with
// its own environment additions, standard input and working folder, and
// collects what it printed and its exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int status = -1; // exit status, or 128 + signal number
    std::string out; // standard output
    std::string err; // standard error
};

struct ProgramOptions {
    std::vector<std::pair<std::string, std::string>> environment; // added to (or replacing) the test's own
    std::string input;                                            // standard input; closed after it
    std::string working_dir;                                      // empty: the test's own
    int timeout_seconds = 60;                                     // the child is killed after this
};

// In a child process: enters `working_dir` (unless empty), sets
// `environment` and runs `path` with `arguments`; ends with 126 when the
// folder cannot be entered, 127 when the program cannot be started.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& arguments,
                               const std::string& working_dir,
                               const std::vector<std::pair<std::string, std::string>>& environment);

// `program` is a name in build/bin ("hedrix") or a path.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramOptions& options = {});
std::string program_path(const std::string& name);

// `program` run inside `folder` (file names are relative to it) with nothing
// shown (PCXIMG_SCREEN=none), on the emulated `adapter` when one is named
// ("vga", "ega", "cga", "hercules"), with the environment `more` set after
// these (so it may name a screen) and `input` on standard input.
ProgramRun run_in_folder(const std::string& program, const std::string& folder,
                         const std::vector<std::string>& arguments, const std::string& adapter = "",
                         const std::vector<std::pair<std::string, std::string>>& more = {},
                         const std::string& input = "");

// What a shell command line printed on standard output; empty when the
// shell cannot be started.
std::string command_output(const std::string& command);
