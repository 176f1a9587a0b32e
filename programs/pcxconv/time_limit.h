// The time one input may take (--timeout), so that no input holds a run
// or a batch for ever.
#pragma once

#include <cstddef>

// The reason a message gives for an input stopped at the limit.
void timeout_reason(char* reason, size_t size, int seconds);
// From now on the process has `seconds` (0: no limit) to convert `name`:
// then it prints the message, removes what it was writing and ends with
// status 2.
void time_limit_start(int seconds, const char* name);
