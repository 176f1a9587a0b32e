// The memory a batch's workers share, so that many large pictures at once
// never ask for more than the machine has: a worker takes its picture's
// share before decoding it and waits while it does not fit beside the
// others'; a picture larger than the whole budget runs alone.
#pragma once

struct MemoryBudget;

// The budget: PCXIMG_BATCH_MEMORY (MiB) when set, else half the memory
// available (MemAvailable, or within a control group's limit).
long long memory_budget_bytes();
// A budget of `bytes` for `holders` workers, in memory shared with the
// processes forked after it; null when there is none to be had.
MemoryBudget* memory_budget_create(int holders, long long bytes);
void memory_budget_free(MemoryBudget* budget);
// Holder `holder` takes `bytes` when they fit beside what the others hold,
// or when no one holds any. 1 when taken.
int memory_budget_try_take(MemoryBudget* budget, int holder, long long bytes);
// Takes them, waiting for others to give theirs back.
void memory_budget_take(MemoryBudget* budget, int holder, long long bytes);
// Gives back what the holder holds; also for a holder that died.
void memory_budget_give_back(MemoryBudget* budget, int holder);
