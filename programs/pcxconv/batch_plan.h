// The plan of a batch (pcxconv -o DIR INPUT...), made before anything is
// converted: each input's kind and output names, and the tasks that must
// not run because they would lose a file the user has.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "programs/pcxconv/input_kind.h"
#include "programs/pcxconv/options.h"

inline constexpr size_t PATH_SPACE = 4096;

struct Task {
    const char* input; // as given
    InputKind kind;    // as the plan found it
    int32_t pages;     // DCX: its pages, one output each; else 1
    dev_t device;      // the input's file, as the plan found it
    ino_t inode;
    char output[PATH_SPACE]; // a DCX file's pages: this name numbered (page_output_name)
    int done;                // refused, or converted or failed
};

// Called for each task refused, with the reason its message gives.
using RefuseTask = void (*)(void* context, int32_t task, const char* reason);

// Fills in every task of options->names (the inputs) and refuses, through
// `refuse`, each one whose input cannot be read, and each one whose output
// (a DCX file: any of its page's outputs) is another task's input, the
// task's own input, or another task's output too; the two are compared by
// name, and, where they exist, as files (device and inode: a link or a
// second name of a file counts as that file).
void plan_batch(const Options* options, Task* tasks, int32_t count, RefuseTask refuse, void* context);
