// One of the kit's programs run on a pseudo-terminal as an interactive
// shell runs it: a small shell leads the terminal's session, starts the
// program as a job of its own in the foreground, takes the terminal back
// when the job stops and gives it back on "fg". The test reads everything
// the program sends to the terminal and the terminal's settings.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// What the terminal view sends to take the screen and to give it back.
inline constexpr char ENTER_ALTERNATE[] = "\x1b[?1049h";
inline constexpr char LEAVE_ALTERNATE[] = "\x1b[?1049l";
inline constexpr char GIVE_BACK[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
inline constexpr char HALF_BLOCK[] = "\xe2\x96\x80";

struct PtyProgramOptions {
    std::vector<std::pair<std::string, std::string>> environment; // added to the test's own
    std::string working_dir;                                      // empty: the test's own
    int columns = 80;
    int rows = 24;
    long long address_space_limit = -1; // bytes (RLIMIT_AS); -1: none
};

// What the shell saw happen to the job.
enum JobEvent { JOB_RUNNING, JOB_STOPPED, JOB_EXITED, JOB_KILLED, JOB_LOST };

struct PtyProgram {
    pid_t shell = -1;
    pid_t program = -1;
    int master = -1;  // the terminal's side: what the program writes, what is typed
    int slave = -1;   // the test's own handle on the terminal, to read its settings
    int control = -1; // to the shell
    int reports = -1; // from the shell
    termios before{}; // the settings before the program started
    std::string output;
    JobEvent event = JOB_RUNNING;
    int code = 0;         // exit status, or the signal that stopped or ended the job
    std::string reported; // the shell's reports not yet complete
    termios after{};      // pty_finish: the settings after the program
    std::string left;     // pty_finish: what the terminal's input still held
};

// Starts `program` (a name in build/bin) with `arguments`; program is -1
// when that failed.
PtyProgram start_on_pty(const std::string& program, const std::vector<std::string>& arguments,
                        const PtyProgramOptions& options);
// Reads the terminal and the shell's reports until `done` says so or
// `milliseconds` pass; false on the time-out.
template <typename Done>
bool pty_wait(PtyProgram& run, Done done, int milliseconds = 10000);
// Reads what arrives for `milliseconds`.
void pty_drain(PtyProgram& run, int milliseconds);
// The shell's "fg": the job gets the terminal back and SIGCONT.
void pty_continue(PtyProgram& run);
// Waits for the job's end (killing it after `seconds`), notes the settings
// and what is left in the terminal's input, and closes everything.
void pty_finish(PtyProgram& run, int seconds = 10);
// The terminal's settings now.
termios pty_settings(const PtyProgram& run);
bool same_settings(const termios& a, const termios& b);
// Reads and interprets what arrived since the last call; true when something did.
bool pty_read_once(PtyProgram& run, int milliseconds);

template <typename Done>
bool pty_wait(PtyProgram& run, Done done, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done(run)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        pty_read_once(run, 20);
    }
    return true;
}
