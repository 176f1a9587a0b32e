// A full disk for the tests: a child process in which no file may grow.
#pragma once

#include <functional>

// Runs `body` in a child process whose files may not grow past `limit`
// bytes (RLIMIT_FSIZE, SIGXFSZ ignored), so that a write beyond it fails
// as on a full disk. Test failures inside are printed by the child as they
// happen and end it with status 1; the result is the child's status (0 when
// everything in it passed).
int with_disk_full_at(long long limit, const std::function<void()>& body);
