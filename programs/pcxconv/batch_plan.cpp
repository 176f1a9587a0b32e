/*
 * Decides, before any output is written, which inputs of a batch may be converted. Each input is
 * opened once to fill in its Task, and one that cannot be planned is refused at once. The names of
 * all tasks then go into one array that is sorted and cut into groups twice, and each task keeps
 * the first conflict found for it. Refusals for conflicts come last, in task order, when both
 * passes are over, so both tasks of a clashing pair are refused rather than the later one alone.
 */
#include "programs/pcxconv/batch_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "dos/printable.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/input_file.h"

using namespace pcximg::dos;

// Every name the batch reads or writes is a claim; claims are sorted by
// name and by file, so that a batch of many inputs is checked in n log n.

namespace {

// Both markers are negative, so they cannot be taken for a page number, which counts from 0.
constexpr int32_t INPUT_CLAIM = -2;   // the claim of a task's input
constexpr int32_t SINGLE_OUTPUT = -1; // a task's one output; else the page

struct Claim {
    // Borrowed from the options, from a Task or from page_names; it must outlive the plan's use of
    // it.
    const char* name;
    int32_t task;
    int32_t page; // INPUT_CLAIM, SINGLE_OUTPUT or a DCX page
    // 0 when stat failed; device and inode then mean nothing.
    int exists;
    dev_t device;
    ino_t inode;
};

// NO_CONFLICT must stay 0: the conflicts array is allocated zeroed and so starts with no conflict
// for any task.
enum ConflictKind { NO_CONFLICT, OWN_INPUT, OTHER_INPUT, OTHER_OUTPUT };

// The first reason found to refuse a task.
struct Conflict {
    ConflictKind kind;
    int32_t other; // the other task
    int32_t page;  // which of the task's outputs
    // The name itself, not a pointer to its Claim: the second sort moves the claims about.
    const char* name;
};

struct Plan {
    Task* tasks;
    Claim* claims;
    int32_t claim_count;
    char** page_names; // heap copies, freed at the end
    int32_t page_name_count;
    Conflict* conflicts;
};

void add_claim(Plan* plan, const char* name, int32_t task, int32_t page) {
    Claim* claim = &plan->claims[plan->claim_count++];
    *claim = Claim{name, task, page, 0, 0, 0};
    // stat follows links, so a link gets the device and inode of the file it leads to. An output
    // not yet written usually fails here and can then clash by name only.
    struct stat status;
    if (stat(name, &status) == 0) {
        claim->exists = 1;
        claim->device = status.st_dev;
        claim->inode = status.st_ino;
    }
}

char* copy_name(const char* name) {
    const size_t length = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(heap_alloc(length));
    if (copy != nullptr) {
        std::memcpy(copy, name, length);
    }
    return copy;
}

// 0 when there is no memory for a page's name.
int add_output_claims(Plan* plan, int32_t index) {
    const Task* task = &plan->tasks[index];
    if (task->kind != INPUT_DCX) {
        add_claim(plan, task->output, index, SINGLE_OUTPUT);
        return 1;
    }
    for (int32_t page = 0; page < task->pages; ++page) {
        char name[PATH_SPACE];
        if (!page_output_name(task->output, page, name, sizeof name)) {
            continue; // the conversion refuses the name
        }
        // The claim keeps the pointer, while the buffer lasts for one turn of the loop.
        char* copy = copy_name(name);
        if (copy == nullptr) {
            return 0;
        }
        plan->page_names[plan->page_name_count++] = copy;
        add_claim(plan, copy, index, page);
    }
    return 1;
}

// 1 when the task can be planned; else `reason` says why not.
int plan_task(const Options* options, Task* task, char* reason, size_t size) {
    if (is_standard_input(task->input)) {
        std::snprintf(reason, size, "standard input has no name for an output in a folder; convert it alone");
        return 0;
    }
    InputFile input;
    if (!input_open(task->input, &input, reason, size)) {
        return 0;
    }
    // What is noted here is compared again when a worker reopens the input, so a file swapped in
    // the meantime is not converted under this plan.
    task->kind = input.kind;
    task->pages = input.pages;
    task->device = input.device;
    task->inode = input.inode;
    input_close(&input);
    if (task->kind == INPUT_DCX && task->pages < 1) {
        std::snprintf(reason, size, "a DCX file without pages");
        return 0;
    }
    if (!output_name_in_folder(options->output_folder, task->input, folder_output_is_png(options, task->kind),
                               task->output, sizeof task->output)) {
        std::snprintf(reason, size, "the output's name is too long");
        return 0;
    }
    return 1;
}

void note_conflict(Plan* plan, const Claim* output, ConflictKind kind, int32_t other) {
    Conflict* conflict = &plan->conflicts[output->task];
    // The first conflict stays. The pass by name therefore takes precedence over the pass by file.
    if (conflict->kind == NO_CONFLICT) {
        *conflict = Conflict{kind, other, output->page, output->name};
    }
}

// Within claims of one name, or of one file: every output that meets an
// input, or another task's output, is a conflict of its task.
void check_group(Plan* plan, const Claim* first, const Claim* end) {
    // Two claims of different tasks are enough to answer for a whole group: whichever task asks,
    // at least one of the two is another's. With outputs of tasks 3, 3 and 5, the slots hold 3 and
    // 5; each claim of task 3 meets 5, and that of task 5 meets 3. This keeps a group's check
    // linear in its size.
    const Claim* inputs[2] = {nullptr, nullptr};  // of two different tasks
    const Claim* outputs[2] = {nullptr, nullptr}; // of two different tasks
    for (const Claim* claim = first; claim < end; ++claim) {
        const Claim** seen = claim->page == INPUT_CLAIM ? inputs : outputs;
        if (seen[0] == nullptr) {
            seen[0] = claim;
        } else if (seen[1] == nullptr && seen[0]->task != claim->task) {
            seen[1] = claim;
        }
    }
    if (outputs[0] == nullptr) {
        return;
    }
    for (const Claim* claim = first; claim < end; ++claim) {
        if (claim->page == INPUT_CLAIM) {
            continue;
        }
        for (const Claim* input : inputs) {
            if (input != nullptr && input->task != claim->task) {
                note_conflict(plan, claim, OTHER_INPUT, input->task);
            }
        }
        // Looking at the first slot is enough: if the task's own input came later, the first slot
        // holds another task's input, and that conflict is already noted.
        if (inputs[0] != nullptr && inputs[0]->task == claim->task) {
            note_conflict(plan, claim, OWN_INPUT, claim->task);
        }
        for (const Claim* output : outputs) {
            if (output != nullptr && output->task != claim->task) {
                note_conflict(plan, claim, OTHER_OUTPUT, output->task);
            }
        }
    }
}

bool by_name(const Claim& one, const Claim& other) { return std::strcmp(one.name, other.name) < 0; }

bool by_file(const Claim& one, const Claim& other) {
    // Existing files sort first. The rest all compare equal at the end, where same_file keeps them
    // apart.
    if (one.exists != other.exists) {
        return one.exists > other.exists;
    }
    return one.device != other.device ? one.device < other.device : one.inode < other.inode;
}

bool same_name(const Claim& one, const Claim& other) { return std::strcmp(one.name, other.name) == 0; }

bool same_file(const Claim& one, const Claim& other) {
    return one.exists && other.exists && one.device == other.device && one.inode == other.inode;
}

// The order must put claims that are the same next to each other, since a group is a run of
// neighbours.
template <typename Order, typename Same>
void check_groups(Plan* plan, Order order, Same same) {
    Claim* claims = plan->claims;
    std::sort(claims, claims + plan->claim_count, order);
    int32_t start = 0;
    // Runs one past the last claim to close the final group; the test for the end comes first, so
    // that claim is never read. For names a, a, b, i = 2 closes the pair and i = 3 closes b, which
    // is alone and needs no check.
    for (int32_t i = 1; i <= plan->claim_count; ++i) {
        if (i == plan->claim_count || !same(claims[start], claims[i])) {
            if (i - start > 1) {
                check_group(plan, claims + start, claims + i);
            }
            start = i;
        }
    }
}

void conflict_reason(const Plan* plan, const Conflict* conflict, char* reason, size_t size) {
    // A quarter of PATH_SPACE each, 1024 bytes, so that two names and the words around them fit a
    // reason of 4096.
    char output[PATH_SPACE / 4];
    char other[PATH_SPACE / 4];
    printable_copy(conflict->name, output, sizeof output);
    printable_copy(plan->tasks[conflict->other].input, other, sizeof other);
    switch (conflict->kind) {
    case OWN_INPUT: std::snprintf(reason, size, "its output %s is the input itself", output); break;
    case OTHER_INPUT: std::snprintf(reason, size, "its output %s would replace the input %s", output, other); break;
    default: std::snprintf(reason, size, "its output %s would also be that of %s", output, other); break;
    }
}

int32_t most_claims(const Task* tasks, int32_t count) {
    int32_t claims = 0;
    for (int32_t i = 0; i < count; ++i) {
        // One claim for the input and one for each output: a single picture, a DCX file of 4 pages
        // and a refused task make 2 + 5 + 1 = 8. This is the upper bound add_claim relies on, as
        // it does not check for room.
        claims += 1 + (tasks[i].done ? 0 : tasks[i].pages);
    }
    return claims;
}

} // namespace

void plan_batch(const Options* options, Task* tasks, int32_t count, RefuseTask refuse, void* context) {
    char reason[PATH_SPACE];
    for (int32_t i = 0; i < count; ++i) {
        tasks[i].input = options->names[i];
        tasks[i].pages = 1;
        if (!plan_task(options, &tasks[i], reason, sizeof reason)) {
            tasks[i].pages = 0;
            refuse(context, i, reason);
            // Set after the call, not before: the batch's callback ignores a task that is already
            // done, and the reason would be lost.
            tasks[i].done = 1;
        }
    }
    Plan plan{};
    plan.tasks = tasks;
    const int32_t claims = most_claims(tasks, count);
    plan.claims = static_cast<Claim*>(heap_alloc_zeroed(static_cast<size_t>(claims), sizeof(Claim)));
    plan.page_names = static_cast<char**>(heap_alloc_zeroed(static_cast<size_t>(claims), sizeof(char*)));
    plan.conflicts = static_cast<Conflict*>(heap_alloc_zeroed(static_cast<size_t>(count), sizeof(Conflict)));
    int planned = plan.claims != nullptr && plan.page_names != nullptr && plan.conflicts != nullptr;
    for (int32_t i = 0; planned && i < count; ++i) {
        // A refused task claims its input too, so no other task's output may replace that file.
        add_claim(&plan, tasks[i].input, i, INPUT_CLAIM);
        planned = tasks[i].done || add_output_claims(&plan, i);
    }
    if (planned) {
        check_groups(&plan, by_name, same_name);
        check_groups(&plan, by_file, same_file);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (tasks[i].done) {
            continue;
        }
        // Without the full set of claims no task can be shown to be harmless, so all that are left
        // are refused. This test also comes before conflicts is read, which may be null here.
        if (!planned) {
            refuse(context, i, "out of memory");
            tasks[i].done = 1;
        } else if (plan.conflicts[i].kind != NO_CONFLICT) {
            conflict_reason(&plan, &plan.conflicts[i], reason, sizeof reason);
            refuse(context, i, reason);
            tasks[i].done = 1;
        }
    }
    // Freed only now, because the reasons above still read these names through the conflicts.
    for (int32_t i = 0; i < plan.page_name_count; ++i) {
        heap_free(plan.page_names[i]);
    }
    heap_free(plan.page_names);
    heap_free(plan.claims);
    heap_free(plan.conflicts);
}
