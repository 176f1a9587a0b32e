#include "dos/exit_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace pcximg::dos {

namespace {

constexpr int MAX_REGISTRATIONS = 8;

// The signals whose default action ends the program (real-time signals are
// added at run time: their numbers are the C library's to choose).
constexpr int ENDING_SIGNALS[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

struct Guard {
    bool installed;
    GuardActions registered[MAX_REGISTRATIONS];
    volatile sig_atomic_t count;
    volatile sig_atomic_t ended; // the ending actions have run
    bool caught[NSIG];           // a handler of the guard is installed for it
    struct sigaction earlier[NSIG];
};

Guard guard;

// Raised by the processor for the instruction that faulted (si_code above
// zero), as opposed to sent by kill() or raise().
bool raised_by_a_fault(int number, const siginfo_t* info) {
    const bool fault_kind = number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL ||
                            number == SIGTRAP || number == SIGSYS;
    return fault_kind && info != nullptr && info->si_code > 0;
}

using Action = void (*GuardActions::*)();

// Undoing runs the latest registration first, taking over again the earliest.
void run_actions(Action action, bool latest_first) {
    const int count = guard.count;
    for (int i = 0; i < count; ++i) {
        const GuardActions& actions = guard.registered[latest_first ? count - 1 - i : i];
        if (actions.*action != nullptr) {
            (actions.*action)();
        }
    }
}

void run_ending_actions() {
    if (guard.ended) {
        return;
    }
    guard.ended = 1;
    run_actions(&GuardActions::ending, true);
}

extern "C" void ending_signal(int number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    run_ending_actions();
    sigaction(number, &guard.earlier[number], nullptr);
    if (!raised_by_a_fault(number, info)) {
        // Blocked while this handler runs: delivered under the earlier
        // disposition as soon as it returns.
        raise(number);
    }
    errno = saved_errno;
}

using Handler = void (*)(int, siginfo_t*, void*);

// While one handler of the guard runs, the others wait.
void block_guarded_signals(sigset_t* set) {
    sigemptyset(set);
    for (const int number : ENDING_SIGNALS) {
        sigaddset(set, number);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        sigaddset(set, number);
    }
    sigaddset(set, SIGTSTP);
    sigaddset(set, SIGCONT);
}

struct sigaction handler_action(Handler handler) {
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    block_guarded_signals(&action.sa_mask);
    return action;
}

int set_handler(int number, Handler handler) {
    const struct sigaction action = handler_action(handler);
    return sigaction(number, &action, nullptr) == 0;
}

extern "C" void stop_signal(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    run_actions(&GuardActions::stopping, true);
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t only_stop;
    sigemptyset(&only_stop);
    sigaddset(&only_stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only_stop, nullptr); // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &only_stop, nullptr);
    set_handler(SIGTSTP, stop_signal);
    // The kernel does not stop an orphaned process group, and then no
    // SIGCONT follows: take over again here in any case (the actions bear
    // running twice).
    run_actions(&GuardActions::continuing, false);
    errno = saved_errno;
}

// After a stop by SIGSTOP too; blocked while stop_signal runs.
extern "C" void continue_signal(int, siginfo_t*, void*) {
    const int saved_errno = errno;
    run_actions(&GuardActions::continuing, false);
    errno = saved_errno;
}

// Puts the guard's handler in place and remembers the disposition the
// program started with, in one call; a signal that was ignored gets that
// back and stays ignored. The caller blocks the signals meanwhile, so that
// none reaches the handler before the ignored ones are given back.
void catch_signal(int number, const struct sigaction& action) {
    struct sigaction before = {};
    if (guard.caught[number] || sigaction(number, &action, &before) != 0) {
        return;
    }
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
        sigaction(number, &before, nullptr);
        return;
    }
    guard.earlier[number] = before;
    guard.caught[number] = true;
}

} // namespace

void exit_guard_install() {
    if (guard.installed) {
        return;
    }
    sigset_t guarded;
    sigset_t before;
    block_guarded_signals(&guarded);
    sigprocmask(SIG_BLOCK, &guarded, &before);
    const struct sigaction ending = handler_action(ending_signal);
    for (const int number : ENDING_SIGNALS) {
        catch_signal(number, ending);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        catch_signal(number, ending);
    }
    catch_signal(SIGTSTP, handler_action(stop_signal));
    catch_signal(SIGCONT, handler_action(continue_signal));
    sigprocmask(SIG_SETMASK, &before, nullptr);
    struct sigaction file_size = {};
    if (sigaction(SIGXFSZ, nullptr, &file_size) == 0 && !(file_size.sa_flags & SA_SIGINFO) &&
        file_size.sa_handler == SIG_DFL) {
        signal(SIGXFSZ, SIG_IGN);
    }
    guard.installed = true;
}

int exit_guard_add(const GuardActions* actions) {
    exit_guard_install();
    for (int i = 0; i < guard.count; ++i) {
        const GuardActions& known = guard.registered[i];
        if (known.ending == actions->ending && known.stopping == actions->stopping &&
            known.continuing == actions->continuing) {
            return 1;
        }
    }
    if (guard.count >= MAX_REGISTRATIONS) {
        return 0;
    }
    guard.registered[guard.count] = *actions;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guard.count = guard.count + 1;
    return 1;
}

void exit_guard_end() {
    sigset_t all;
    sigset_t before;
    block_guarded_signals(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    run_ending_actions();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void exit_guard_forget() {
    for (int number = 1; number < NSIG; ++number) {
        if (guard.caught[number]) {
            sigaction(number, &guard.earlier[number], nullptr);
            guard.caught[number] = false;
        }
    }
    guard.count = 0;
    guard.installed = false;
}

} // namespace pcximg::dos
