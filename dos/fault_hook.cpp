/*
 * Keeps a countdown and a fired flag for each kind of operation. Arming sets the countdown,
 * fault_should_fail lowers it, and the call that brings it to 0 is told to fail, which also
 * disarms the kind. The listener hears of armings and resets, but not of a failure being
 * delivered.
 */
#include "dos/fault_hook.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pcximg::dos {

namespace {

// Calls of each kind left up to and including the failing one; 0 when disarmed.
long long calls_left[FAULT_KIND_COUNT];
int fired[FAULT_KIND_COUNT];
void (*listener)();

// Indexed by FaultKind, so the order must match the enum; a missing name would leave a null
// pointer at the end.
const char* const KIND_NAMES[FAULT_KIND_COUNT] = {
    "heap_alloc",    "far_alloc",     "file_open",  "file_seek",  "file_read",
    "file_get_byte", "file_put_byte", "file_write", "file_close", "file_remove",
};

void tell_listener() {
    if (listener != nullptr) {
        listener();
    }
}

void print_environment_usage() {
    std::fprintf(stderr, "ERROR: PCXIMG_FAULT must be KIND:N with N >= 0 and KIND one of");
    for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
        std::fprintf(stderr, "%s %s", kind == 0 ? "" : ",", KIND_NAMES[kind]);
    }
    std::fprintf(stderr, "\n");
}

} // namespace

const char* fault_kind_name(FaultKind kind) {
    if (kind < 0 || kind >= FAULT_KIND_COUNT) {
        return "";
    }
    return KIND_NAMES[kind];
}

void fault_arm(FaultKind kind, long long n) {
    if (kind < 0 || kind >= FAULT_KIND_COUNT) {
        return;
    }
    calls_left[kind] = n > 0 ? n : 0;
    fired[kind] = 0;
    tell_listener();
}

int fault_fired(FaultKind kind) {
    if (kind < 0 || kind >= FAULT_KIND_COUNT) {
        return 0;
    }
    return fired[kind];
}

void fault_reset() {
    for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
        calls_left[kind] = 0;
        fired[kind] = 0;
    }
    tell_listener();
}

// With n = 3 the countdown goes 3, 2, 1, 0: two calls pass, the third fails and later ones pass
// again. The kind is used as an index unchecked.
int fault_should_fail(FaultKind kind) {
    if (calls_left[kind] == 0) {
        return 0;
    }
    --calls_left[kind];
    if (calls_left[kind] > 0) {
        return 0;
    }
    fired[kind] = 1;
    return 1;
}

// The countdown includes the failing call, hence the minus one: n = 1 gives 0.
long long fault_calls_before_failure(FaultKind kind) { return calls_left[kind] == 0 ? -1 : calls_left[kind] - 1; }

void fault_set_listener(void (*new_listener)()) { listener = new_listener; }

int fault_arm_from_environment() {
    const char* setting = std::getenv("PCXIMG_FAULT");
    if (setting == nullptr) {
        return 1;
    }
    const char* colon = std::strchr(setting, ':');
    if (colon != nullptr) {
        const size_t name_length = static_cast<size_t>(colon - setting);
        for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
            if (std::strlen(KIND_NAMES[kind]) != name_length ||
                std::strncmp(setting, KIND_NAMES[kind], name_length) != 0) {
                continue;
            }
            const char* digits = colon + 1;
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(digits, &end, 10);
            // strtoll alone would accept leading blanks, a sign or no digits; errno, cleared
            // beforehand, reveals a number out of range.
            if (*digits >= '0' && *digits <= '9' && *end == '\0' && errno == 0) {
                fault_arm(static_cast<FaultKind>(kind), n);
                return 1;
            }
            break;
        }
    }
    print_environment_usage();
    return 0;
}

} // namespace pcximg::dos
