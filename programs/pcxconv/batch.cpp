#include "programs/pcxconv/batch.h"

#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "dos/printable.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/error_message.h"

// The emulated PC, its heap and its file streams are one process's state,
// so inputs are converted in parallel by forked worker processes, not
// threads. Each worker takes the next input from a counter shared with the
// others and reports on a pipe; a report is smaller than PIPE_BUF, so reports
// of several workers never mix.

namespace {

constexpr size_t PATH_SPACE = 4096;
constexpr int POLL_MILLISECONDS = 100;

enum ReportKind : int32_t { REPORT_STARTED, REPORT_FINISHED };

struct Report {
    int32_t kind;
    int32_t task;
    int32_t pid;
    int32_t ok;
    char message[MESSAGE_SIZE];
};
static_assert(sizeof(Report) <= PIPE_BUF);

struct Task {
    const char* input;
    InputKind kind;
    char output[PATH_SPACE];
    int done;
};

struct Worker {
    pid_t pid;
    int32_t task; // in hand, or -1
};

struct Batch {
    const Options* options;
    Task* tasks;
    int32_t task_count;
    int32_t finished;
    int32_t failed;
    int show_progress;
    int32_t* next_task; // shared by the workers
    int report_pipe[2];
    Worker* workers;
    int worker_count;
};

void show_progress(const Batch* batch) {
    if (batch->show_progress) {
        std::fprintf(stderr, "\rpcxconv: %d of %d converted, %d failed\033[K", batch->finished - batch->failed,
                     batch->task_count, batch->failed);
        std::fflush(stderr);
    }
}

void record_result(Batch* batch, int32_t task, int ok, const char* message) {
    if (batch->tasks[task].done) {
        return;
    }
    batch->tasks[task].done = 1;
    ++batch->finished;
    if (!ok) {
        ++batch->failed;
    }
    // A converted input's message holds its warnings, if any.
    if (message[0] != '\0') {
        if (batch->show_progress) {
            std::fputs("\r\033[K", stderr);
        }
        std::fputs(message, stderr);
    }
    show_progress(batch);
}

void fail_task(Batch* batch, int32_t task, const char* file, const char* reason) {
    char message[MESSAGE_SIZE];
    error_message(message, sizeof message, file, reason);
    record_result(batch, task, 0, message);
}

void run_task(Batch* batch, int32_t task, char* message) {
    Task* job = &batch->tasks[task];
    const int ok = convert_input(batch->options, job->input, job->kind, job->output, message);
    record_result(batch, task, ok, message);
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

[[noreturn]] void work(Batch* batch) {
    close(batch->report_pipe[0]);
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
        report.kind = REPORT_STARTED;
        report.task = task;
        send_report(batch->report_pipe[1], &report);
        Task* job = &batch->tasks[task];
        report.kind = REPORT_FINISHED;
        report.message[0] = '\0';
        report.ok = convert_input(batch->options, job->input, job->kind, job->output, report.message);
        send_report(batch->report_pipe[1], &report);
    }
    _exit(0);
}

int start_worker(Batch* batch, Worker* worker) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        work(batch);
    }
    worker->pid = pid;
    worker->task = -1;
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

void take_report(Batch* batch, const Report* report) {
    Worker* worker = worker_of(batch, report->pid);
    if (report->kind == REPORT_STARTED) {
        if (worker != nullptr) {
            worker->task = report->task;
        }
        return;
    }
    if (worker != nullptr) {
        worker->task = -1;
    }
    record_result(batch, report->task, report->ok, report->message);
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
        const int32_t task = worker->task;
        worker->pid = -1;
        if (task >= 0) {
            char reason[64];
            if (WIFSIGNALED(status)) {
                std::snprintf(reason, sizeof reason, "the conversion ended with signal %d", WTERMSIG(status));
            } else {
                std::snprintf(reason, sizeof reason, "the conversion ended with status %d", WEXITSTATUS(status));
            }
            fail_task(batch, task, batch->tasks[task].input, reason);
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

void run_in_workers(Batch* batch, int jobs) {
    batch->workers = static_cast<Worker*>(heap_alloc_zeroed(static_cast<size_t>(jobs), sizeof(Worker)));
    if (batch->workers == nullptr) {
        return;
    }
    batch->worker_count = jobs;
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
    heap_free(batch->workers);
}

int processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

// Inputs that cannot be read, and outputs that two inputs would share,
// fail before anything is converted.
void plan_tasks(Batch* batch) {
    for (int32_t i = 0; i < batch->task_count; ++i) {
        Task* task = &batch->tasks[i];
        task->input = batch->options->names[i];
        task->kind = input_kind(task->input);
        if (task->kind == INPUT_UNREADABLE) {
            fail_task(batch, i, task->input, std::strerror(errno));
            continue;
        }
        if (!output_name_in_folder(batch->options->output_folder, task->input,
                                   kind_makes_png(task->kind, batch->options->for_mode), task->output,
                                   sizeof task->output)) {
            fail_task(batch, i, task->input, "the output's name is too long");
            continue;
        }
        for (int32_t earlier = 0; earlier < i; ++earlier) {
            if (std::strcmp(batch->tasks[earlier].output, task->output) == 0) {
                char reason[PATH_SPACE];
                char name[PATH_SPACE / 2];
                printable_copy(batch->tasks[earlier].input, name, sizeof name);
                std::snprintf(reason, sizeof reason, "its output would replace that of %s", name);
                fail_task(batch, i, task->input, reason);
                break;
            }
        }
    }
}

int prepare_folder(const char* folder) {
    struct stat status;
    if (stat(folder, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return 1;
        }
        errno = ENOTDIR;
        return 0;
    }
    return errno == ENOENT && mkdir(folder, 0777) == 0;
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
    batch.tasks = static_cast<Task*>(heap_alloc_zeroed(static_cast<size_t>(batch.task_count), sizeof(Task)));
    void* shared = mmap(nullptr, sizeof(int32_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (batch.tasks == nullptr || shared == MAP_FAILED || pipe(batch.report_pipe) != 0) {
        std::fputs("ERROR: out of memory.\n", stderr);
        heap_free(batch.tasks);
        return 0;
    }
    batch.next_task = static_cast<int32_t*>(shared);
    plan_tasks(&batch);
    int jobs = options->jobs > 0 ? options->jobs : processor_count();
    const int32_t left = batch.task_count - batch.finished;
    if (jobs > left) {
        jobs = left;
    }
    if (jobs <= 1) {
        char message[MESSAGE_SIZE];
        for (int32_t task = 0; task < batch.task_count; ++task) {
            if (!batch.tasks[task].done) {
                run_task(&batch, task, message);
            }
        }
    } else {
        run_in_workers(&batch, jobs);
    }
    for (int32_t task = 0; task < batch.task_count; ++task) {
        if (!batch.tasks[task].done) {
            fail_task(&batch, task, batch.tasks[task].input, "the conversion did not report back");
        }
    }
    if (batch.show_progress) {
        std::fputc('\n', stderr);
    }
    close(batch.report_pipe[0]);
    close(batch.report_pipe[1]);
    munmap(shared, sizeof(int32_t));
    const int all_converted = batch.failed == 0;
    heap_free(batch.tasks);
    return all_converted;
}
