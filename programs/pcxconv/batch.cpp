#include "programs/pcxconv/batch.h"

#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dos/dos_heap.h"
#include "dos/exit_guard.h"
#include "programs/pcxconv/batch_plan.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/keep_outputs.h"
#include "programs/pcxconv/memory_budget.h"
#include "programs/pcxconv/picture_size.h"
#include "programs/pcxconv/png_strips.h"
#include "programs/pcxconv/time_limit.h"

using namespace pcximg::dos;

// The emulated PC, its heap and its file streams are one process's state,
// so inputs are converted in parallel by forked worker processes, not
// threads, always at least one, so that the batch outlives any input. Each
// worker takes the next input from a counter shared with the others and
// reports on a pipe; a report is smaller than PIPE_BUF, so reports of
// several workers never mix. A worker that takes longer than the time
// limit is ended; a signal that ends the batch ends the workers first, and
// a worker whose batch is gone ends itself.

namespace {

constexpr int POLL_MILLISECONDS = 100;
constexpr int KILL_GRACE_SECONDS = 2; // after the SIGTERM that lets it remove its temporary
// A worker keeps the blocks of up to this size that it frees, and as much
// free room at the top of its heap, for the next input.
constexpr int KEPT_BLOCK_BYTES = 4 << 20;

enum ReportKind : int32_t { REPORT_STARTED, REPORT_WAITING, REPORT_RUNNING, REPORT_FINISHED };

struct Report {
    int32_t kind;
    int32_t task;
    int32_t pid;
    int32_t ok;
    char message[MESSAGE_SIZE];
};
static_assert(sizeof(Report) <= PIPE_BUF);

struct Worker {
    pid_t pid;
    int32_t task;     // in hand, or -1
    double deadline;  // when it must next report; 0: none (waiting for memory)
    double killed_at; // when it was told to end at the limit; 0: not told
};

struct Batch {
    const Options* options;
    Task* tasks;
    int32_t task_count;
    int32_t finished;
    int32_t failed;
    int32_t kept;
    int show_progress;
    // Results are shown in the order of the inputs: a task's result waits
    // here until every earlier task's has been shown.
    uint8_t* outcomes;  // per task: OUTCOME_*
    char** held;        // per task: its failure's message until shown (heap_alloc)
    int32_t shown;      // tasks whose result has been shown
    int32_t* next_task; // shared by the workers
    int report_pipe[2];
    Worker* workers;
    int worker_count;
    MemoryBudget* budget;
    pid_t parent;
};

// The workers, for the signal that ends the batch: its handler may only
// read what is ready.
struct Running {
    Worker* volatile workers;
    volatile int count;
    volatile pid_t parent;
};

Running running;

// Ending action: the workers end with the batch. Only the batch sends it:
// a worker inherits the registration.
void end_workers() {
    if (getpid() != running.parent) {
        return;
    }
    for (int i = 0; i < running.count; ++i) {
        const pid_t pid = running.workers[i].pid;
        if (pid > 0) {
            kill(pid, SIGTERM);
            kill(pid, SIGCONT);
        }
    }
}

double now_seconds() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

enum Outcome : uint8_t { OUTCOME_PENDING, OUTCOME_CONVERTED, OUTCOME_FAILED, OUTCOME_KEPT };

double next_deadline(const Batch* batch) {
    const int timeout = batch->options->timeout_seconds;
    return timeout > 0 ? now_seconds() + timeout : 0;
}

void show_progress(const Batch* batch) {
    if (batch->show_progress) {
        std::fprintf(stderr, "\rpcxconv: %d of %d converted, %d failed\033[K",
                     batch->finished - batch->failed - batch->kept, batch->task_count - batch->kept, batch->failed);
        std::fflush(stderr);
    }
}

// The results of the tasks that are next in order, as far as they are in.
void show_results(Batch* batch) {
    while (batch->shown < batch->task_count && batch->outcomes[batch->shown] != OUTCOME_PENDING) {
        const int32_t task = batch->shown++;
        ++batch->finished;
        if (batch->outcomes[task] == OUTCOME_KEPT) {
            ++batch->kept;
        } else if (batch->outcomes[task] == OUTCOME_FAILED) {
            ++batch->failed;
        }
        if (batch->held[task] != nullptr || batch->outcomes[task] == OUTCOME_FAILED) {
            if (batch->show_progress) {
                std::fputs("\r\033[K", stderr);
            }
            // A failure whose message found no memory still says it failed.
            std::fputs(batch->held[task] != nullptr ? batch->held[task] : "ERROR: out of memory.\n", stderr);
            heap_free(batch->held[task]);
            batch->held[task] = nullptr;
        }
        show_progress(batch);
    }
}

void record_outcome(Batch* batch, int32_t task, Outcome outcome, const char* message) {
    if (batch->tasks[task].done) {
        return;
    }
    batch->tasks[task].done = 1;
    batch->outcomes[task] = outcome;
    // A converted input's message holds its warnings, if any.
    if (message[0] != '\0') {
        const size_t length = std::strlen(message) + 1;
        batch->held[task] = static_cast<char*>(heap_alloc(length));
        if (batch->held[task] != nullptr) {
            std::memcpy(batch->held[task], message, length);
        }
    }
    show_results(batch);
}

void record_result(Batch* batch, int32_t task, int ok, const char* message) {
    record_outcome(batch, task, ok ? OUTCOME_CONVERTED : OUTCOME_FAILED, message);
}

// --keep: the tasks whose outputs are newer than their inputs are done.
void keep_outputs(Batch* batch) {
    for (int32_t task = 0; batch->options->keep && task < batch->task_count; ++task) {
        const Task* planned = &batch->tasks[task];
        if (!planned->done &&
            outputs_up_to_date(planned->input, planned->output, planned->kind == INPUT_DCX ? planned->pages : 0)) {
            record_outcome(batch, task, OUTCOME_KEPT, "");
        }
    }
}

// On a terminal the progress line becomes the summary; "kept" with --keep.
void show_summary(const Batch* batch) {
    if (!batch->show_progress) {
        return;
    }
    const int32_t converted = batch->finished - batch->failed - batch->kept;
    if (batch->options->keep) {
        std::fprintf(stderr, "\rpcxconv: %d converted, %d kept, %d failed\033[K\n", converted, batch->kept,
                     batch->failed);
    } else {
        std::fprintf(stderr, "\rpcxconv: %d converted, %d failed\033[K\n", converted, batch->failed);
    }
}

void fail_task(Batch* batch, int32_t task, const char* reason) {
    char message[MESSAGE_SIZE];
    error_message(message, sizeof message, batch->tasks[task].input, reason);
    record_result(batch, task, 0, message);
}

void refuse_task(void* context, int32_t task, const char* reason) {
    fail_task(static_cast<Batch*>(context), task, reason);
}

void send_report(int pipe, const Report* report) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(report);
    size_t sent = 0;
    while (sent < sizeof *report) {
        const ssize_t put = write(pipe, bytes + sent, sizeof *report - sent);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            _exit(2);
        }
        sent += static_cast<size_t>(put);
    }
}

void send_kind(int pipe, Report* report, ReportKind kind) {
    report->kind = kind;
    send_report(pipe, report);
}

// The input the plan looked at, opened again: it must still be that file.
int open_planned(const Task* task, InputFile* input, char* message) {
    char reason[MESSAGE_SIZE / 2];
    if (!input_open(task->input, input, reason, sizeof reason)) {
        error_message(message, MESSAGE_SIZE, task->input, reason);
        return 0;
    }
    if (input->device != task->device || input->inode != task->inode || input->kind != task->kind ||
        input->pages != task->pages) {
        input_close(input);
        error_message(message, MESSAGE_SIZE, task->input, "changed while the batch ran; not converted");
        return 0;
    }
    return 1;
}

// Converts one task in a worker; the picture's memory is taken from the
// budget first, waiting (with no time limit) while it does not fit.
int convert_task(Batch* batch, int slot, Report* report) {
    const Task* task = &batch->tasks[report->task];
    InputFile input;
    if (!open_planned(task, &input, report->message)) {
        return 0;
    }
    // A picture past the pixel limit is refused after its header: it needs no room.
    const long long pixels = picture_pixels(&input);
    const long long bytes = conversion_bytes(pixels < batch->options->max_pixels ? pixels : batch->options->max_pixels);
    if (!memory_budget_try_take(batch->budget, slot, bytes)) {
        send_kind(batch->report_pipe[1], report, REPORT_WAITING);
        memory_budget_take(batch->budget, slot, bytes);
        send_kind(batch->report_pipe[1], report, REPORT_RUNNING);
    }
    const int ok = convert_input(batch->options, task->input, &input, task->output, report->message);
    memory_budget_give_back(batch->budget, slot);
    input_close(&input);
    return ok;
}

[[noreturn]] void work(Batch* batch, int slot) {
    // Ends with the batch, also when the batch is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != batch->parent) {
        _exit(2);
    }
    close(batch->report_pipe[0]);
    // Input after input, the blocks one input frees (its picture, zlib's
    // stream, the compressed rows) serve the next, where the C library would
    // give them back to the system and have them faulted in afresh: some 100
    // page faults a 640 x 480 picture. What a worker keeps stays a few
    // megabytes, beside the budget its pictures are reckoned against.
    mallopt(M_MMAP_THRESHOLD, KEPT_BLOCK_BYTES);
    mallopt(M_TRIM_THRESHOLD, 2 * KEPT_BLOCK_BYTES);
    Report report{};
    report.pid = static_cast<int32_t>(getpid());
    for (;;) {
        const int32_t task = __atomic_fetch_add(batch->next_task, 1, __ATOMIC_SEQ_CST);
        if (task >= batch->task_count) {
            break;
        }
        if (batch->tasks[task].done) {
            continue;
        }
        report.task = task;
        send_kind(batch->report_pipe[1], &report, REPORT_STARTED);
        report.message[0] = '\0';
        report.ok = convert_task(batch, slot, &report);
        send_kind(batch->report_pipe[1], &report, REPORT_FINISHED);
    }
    _exit(0);
}

int start_worker(Batch* batch, Worker* worker) {
    std::fflush(nullptr);
    const int slot = static_cast<int>(worker - batch->workers);
    memory_budget_give_back(batch->budget, slot);
    *worker = Worker{-1, -1, next_deadline(batch), 0};
    // Blocked while the pid is stored, so the ending action sees every worker.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        work(batch, slot);
    }
    worker->pid = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return pid > 0;
}

Worker* worker_of(Batch* batch, int32_t pid) {
    for (int i = 0; i < batch->worker_count; ++i) {
        if (batch->workers[i].pid == pid) {
            return &batch->workers[i];
        }
    }
    return nullptr;
}

int read_report(int pipe, Report* report) {
    auto* bytes = reinterpret_cast<uint8_t*>(report);
    size_t got = 0;
    while (got < sizeof *report) {
        const ssize_t part = read(pipe, bytes + got, sizeof *report - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            return 0;
        }
        got += static_cast<size_t>(part);
    }
    return 1;
}

// A worker that has not reported for the time limit is late, whether it
// holds a task or has not yet said which; one that waits for memory is not.
void take_report(Batch* batch, const Report* report) {
    Worker* worker = worker_of(batch, report->pid);
    if (worker != nullptr) {
        worker->task = report->kind == REPORT_FINISHED ? -1 : report->task;
        worker->deadline = report->kind == REPORT_WAITING ? 0 : next_deadline(batch);
    }
    if (report->kind == REPORT_FINISHED) {
        record_result(batch, report->task, report->ok, report->message);
    }
}

// A worker past its task's time limit is told to end (it removes what it
// was writing), then killed if it has not ended after a grace.
void end_late_workers(Batch* batch) {
    const double now = now_seconds();
    for (int i = 0; i < batch->worker_count; ++i) {
        Worker* worker = &batch->workers[i];
        if (worker->pid <= 0 || worker->deadline == 0 || now < worker->deadline) {
            continue;
        }
        if (worker->killed_at == 0) {
            worker->killed_at = now;
            kill(worker->pid, SIGTERM);
            kill(worker->pid, SIGCONT);
        } else if (now > worker->killed_at + KILL_GRACE_SECONDS) {
            kill(worker->pid, SIGKILL);
        }
    }
}

void drain_reports(Batch* batch) {
    pollfd waiting{batch->report_pipe[0], POLLIN, 0};
    while (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) {
        Report report;
        if (!read_report(batch->report_pipe[0], &report)) {
            return;
        }
        take_report(batch, &report);
    }
}

// A worker that died took its input with it: that input fails, and a new
// worker takes its place while inputs are left.
void reap_workers(Batch* batch) {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        Worker* worker = worker_of(batch, static_cast<int32_t>(pid));
        if (worker == nullptr) {
            continue;
        }
        // What it reported before it ended is in the pipe now: a worker that
        // finished its last input and ended at once did not fail it.
        drain_reports(batch);
        const int32_t task = worker->task;
        const int late = worker->killed_at != 0;
        worker->pid = -1;
        memory_budget_give_back(batch->budget, static_cast<int>(worker - batch->workers));
        if (task >= 0) {
            char reason[128];
            if (late) {
                timeout_reason(reason, sizeof reason, batch->options->timeout_seconds);
            } else if (WIFSIGNALED(status)) {
                std::snprintf(reason, sizeof reason, "the conversion ended with signal %d", WTERMSIG(status));
            } else {
                std::snprintf(reason, sizeof reason, "the conversion ended with status %d", WEXITSTATUS(status));
            }
            fail_task(batch, task, reason);
        }
        if (__atomic_load_n(batch->next_task, __ATOMIC_SEQ_CST) < batch->task_count) {
            start_worker(batch, worker);
        }
    }
}

int workers_alive(const Batch* batch) {
    for (int i = 0; i < batch->worker_count; ++i) {
        if (batch->workers[i].pid > 0) {
            return 1;
        }
    }
    return 0;
}

void run_in_workers(Batch* batch, int jobs) {
    batch->workers = static_cast<Worker*>(heap_alloc_zeroed(static_cast<size_t>(jobs), sizeof(Worker)));
    batch->budget = memory_budget_create(jobs, memory_budget_bytes());
    if (batch->workers == nullptr || batch->budget == nullptr) {
        heap_free(batch->workers);
        memory_budget_free(batch->budget);
        return;
    }
    batch->worker_count = jobs;
    running.workers = batch->workers;
    running.count = jobs;
    const GuardActions actions = {end_workers, nullptr, nullptr};
    exit_guard_add(&actions);
    for (int i = 0; i < jobs; ++i) {
        start_worker(batch, &batch->workers[i]);
    }
    while (batch->finished < batch->task_count && workers_alive(batch)) {
        pollfd waiting{batch->report_pipe[0], POLLIN, 0};
        if (poll(&waiting, 1, POLL_MILLISECONDS) > 0) {
            Report report;
            if (read_report(batch->report_pipe[0], &report)) {
                take_report(batch, &report);
            }
        }
        drain_reports(batch);
        reap_workers(batch);
        end_late_workers(batch);
    }
    while (workers_alive(batch)) {
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) {
            break;
        }
        Worker* worker = worker_of(batch, static_cast<int32_t>(pid));
        if (worker != nullptr) {
            worker->pid = -1;
        }
    }
    drain_reports(batch);
    running.count = 0;
    heap_free(batch->workers);
    memory_budget_free(batch->budget);
}

int processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// Made when missing; another batch may make it at the same moment, so a
// folder that exists by the time of the mkdir is as good.
int prepare_folder(const char* folder) {
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
        return 0;
    }
    struct stat status;
    if (stat(folder, &status) != 0) {
        return 0;
    }
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return 0;
    }
    return 1;
}

} // namespace

int convert_batch(const Options* options) {
    if (!prepare_folder(options->output_folder)) {
        char message[MESSAGE_SIZE];
        error_message(message, sizeof message, options->output_folder, std::strerror(errno));
        std::fputs(message, stderr);
        return 0;
    }
    Batch batch{};
    batch.options = options;
    batch.task_count = options->name_count;
    batch.show_progress = isatty(STDERR_FILENO);
    batch.parent = getpid();
    running.parent = batch.parent;
    batch.tasks = static_cast<Task*>(heap_alloc_zeroed(static_cast<size_t>(batch.task_count), sizeof(Task)));
    batch.outcomes = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(batch.task_count), 1));
    batch.held = static_cast<char**>(heap_alloc_zeroed(static_cast<size_t>(batch.task_count), sizeof(char*)));
    void* shared = mmap(nullptr, sizeof(int32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (batch.tasks == nullptr || batch.outcomes == nullptr || batch.held == nullptr || shared == MAP_FAILED ||
        pipe(batch.report_pipe) != 0) {
        std::fputs("ERROR: out of memory.\n", stderr);
        heap_free(batch.tasks);
        heap_free(batch.outcomes);
        heap_free(batch.held);
        return 0;
    }
    batch.next_task = static_cast<int32_t*>(shared);
    plan_batch(options, batch.tasks, batch.task_count, refuse_task, &batch);
    keep_outputs(&batch);
    int jobs = options->jobs > 0 ? options->jobs : processor_count();
    const int32_t left = batch.task_count - batch.finished;
    if (jobs > left) {
        jobs = left;
    }
    // One input a processor already fills them; a picture's PNG then takes one.
    png_strips_allowed(jobs <= 1);
    if (jobs > 0) {
        run_in_workers(&batch, jobs);
    }
    for (int32_t task = 0; task < batch.task_count; ++task) {
        if (!batch.tasks[task].done) {
            fail_task(&batch, task, "the conversion did not report back");
        }
    }
    show_summary(&batch);
    close(batch.report_pipe[0]);
    close(batch.report_pipe[1]);
    munmap(shared, sizeof(int32_t));
    const int all_converted = batch.failed == 0;
    heap_free(batch.tasks);
    heap_free(batch.outcomes);
    heap_free(batch.held);
    return all_converted;
}
