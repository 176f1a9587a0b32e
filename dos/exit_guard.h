// What the runtime gives back when the program is ended or stopped by a
// signal: every part that changes something on the host (a temporary file,
// the terminal's modes, the terminal's screen) registers the actions that
// undo it, and the guard runs them before the signal takes effect.
//
// Every signal whose default ends the program and that can be caught runs
// the ending actions and is then raised again under the disposition it had
// before, so the program ends as that signal would have ended it (a parent
// sees "killed by SIGTERM"). A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised
// by the processor returns to the faulting instruction under the earlier
// disposition instead, so a crash report (or a core) still shows where it
// happened. SIGTSTP runs the stopping actions before the program stops;
// SIGCONT runs the continuing actions. SIGXFSZ is ignored: a file-size limit
// then fails the write, which the program reports, instead of killing it.
// Signals that were ignored at start stay ignored (nohup keeps working).
#pragma once

namespace pcximg::dos {

// Each action must be safe in a signal handler: system calls on memory
// prepared beforehand, no allocation, no stdio. Any of them may be null.
struct GuardActions {
    void (*ending)();     // the program ends: undo for good
    void (*stopping)();   // the program is about to stop (Ctrl-Z): undo for the stop
    void (*continuing)(); // the program goes on after a stop: take over again (may run twice)
};

// Installs the handlers (once) and adds `actions` unless they are already
// registered. A fixed number of registrations fits; 0 when it is full.
int exit_guard_add(const GuardActions* actions);
// Installs the handlers and ignores SIGXFSZ; called at program start.
void exit_guard_install();
// Runs every ending action, for a way out that is not a signal (out of
// memory). Each registration's ending action runs at most once.
void exit_guard_end();
// In a child process that must not undo its parent's work: the handlers
// go back to what they were at start and the registrations are forgotten.
void exit_guard_forget();

} // namespace pcximg::dos
