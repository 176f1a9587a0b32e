/*
 * Ends the process from a SIGALRM handler when an input's seconds run out. time_limit_start fills
 * the message buffer, installs the handler and only then starts the alarm, so the handler finds
 * everything ready.
 */
#include "programs/pcxconv/time_limit.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "dos/exit_guard.h"
#include "dos/exit_status.h"
#include "programs/pcxconv/error_message.h"

using namespace pcximg::dos;

namespace {

// Prepared before the alarm, as the handler may not format.
char timeout_message[1024];

extern "C" void time_is_up(int) {
    // Plain write and _exit, as stdio and exit may not be called from a signal handler.
    [[maybe_unused]] const ssize_t put = write(STDERR_FILENO, timeout_message, std::strlen(timeout_message));
    exit_guard_end();
    _exit(EXIT_FAILED);
}

} // namespace

void timeout_reason(char* reason, size_t size, int seconds) {
    std::snprintf(reason, size, "not converted within %d second%s (--timeout)", seconds, seconds == 1 ? "" : "s");
}

void time_limit_start(int seconds, const char* name) {
    if (seconds <= 0) {
        return;
    }
    char reason[128];
    timeout_reason(reason, sizeof reason, seconds);
    error_message(timeout_message, sizeof timeout_message, name, reason);
    struct sigaction action = {};
    action.sa_handler = time_is_up;
    // Holds back other signals that can be blocked while the handler runs.
    sigfillset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(static_cast<unsigned>(seconds));
}
