#include "programs/pcxconv/memory_budget.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "dos/dos_file.h"

using namespace pcximg::dos;

namespace {

constexpr long long MEBIBYTE = 1LL << 20;
constexpr long long KIBIBYTE = 1LL << 10;
constexpr long WAIT_NANOSECONDS = 20 * 1000 * 1000;
constexpr long long SMALLEST_BUDGET = 64 * MEBIBYTE;

} // namespace

// What each holder holds is its own slot; the lock makes "look at the sum,
// then take" one step. A worker that dies holding the lock leaves it to the
// next (a robust mutex); its slot is cleared by the batch.
struct MemoryBudget {
    pthread_mutex_t lock;
    long long bytes;
    int holders;
    std::atomic<long long>* held; // `holders` of them, behind the record
};

namespace {

size_t budget_size(int holders) {
    return sizeof(MemoryBudget) + sizeof(std::atomic<long long>) * static_cast<size_t>(holders);
}

// The start of a small file (of /proc or /sys) as a string; 0 when it cannot be read.
int read_small_file(const char* path, char* text, size_t size) {
    FileStream* stream = file_open(path, "rb");
    if (stream == nullptr) {
        return 0;
    }
    const size_t got = file_read(text, 1, size - 1, stream);
    file_close(stream);
    text[got] = '\0';
    return got > 0;
}

// A value of /proc/meminfo in bytes, or -1.
long long meminfo_value(const char* key) {
    char text[4096];
    if (!read_small_file("/proc/meminfo", text, sizeof text)) {
        return -1;
    }
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "\n%s:", key); // never the first line, MemTotal
    const char* found = std::strstr(text, pattern);
    return found != nullptr ? std::atoll(found + std::strlen(pattern)) * KIBIBYTE : -1;
}

// A number in a file of the control group file system, or -1 ("max", none).
long long cgroup_value(const char* group, const char* name) {
    char path[1024];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/%s", group, name);
    char text[64];
    return read_small_file(path, text, sizeof text) && text[0] >= '0' && text[0] <= '9' ? std::atoll(text) : -1;
}

// What the process's control group (version 2) still allows, or -1.
long long cgroup_room() {
    char line[1024];
    if (!read_small_file("/proc/self/cgroup", line, sizeof line) || std::strncmp(line, "0::", 3) != 0) {
        return -1;
    }
    line[std::strcspn(line, "\n")] = '\0';
    const long long limit = cgroup_value(line + 3, "memory.max");
    const long long used = cgroup_value(line + 3, "memory.current");
    return limit < 0 || used < 0 ? -1 : (limit > used ? limit - used : 0);
}

long long available_memory() {
    long long available = meminfo_value("MemAvailable");
    if (available < 0) {
        available = static_cast<long long>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    }
    const long long room = cgroup_room();
    if (room >= 0 && (available < 0 || room < available)) {
        available = room;
    }
    return available;
}

void lock(MemoryBudget* budget) {
    if (pthread_mutex_lock(&budget->lock) == EOWNERDEAD) {
        pthread_mutex_consistent(&budget->lock);
    }
}

long long held_by_all(const MemoryBudget* budget) {
    long long sum = 0;
    for (int i = 0; i < budget->holders; ++i) {
        sum += budget->held[i].load();
    }
    return sum;
}

} // namespace

long long memory_budget_bytes() {
    const char* given = std::getenv("PCXIMG_BATCH_MEMORY");
    if (given != nullptr && given[0] >= '0' && given[0] <= '9') {
        return std::atoll(given) * MEBIBYTE;
    }
    // Half: the rest is the other programs', and the estimates are not exact.
    const long long budget = available_memory() / 2;
    return budget > SMALLEST_BUDGET ? budget : SMALLEST_BUDGET;
}

MemoryBudget* memory_budget_create(int holders, long long bytes) {
    void* shared = mmap(nullptr, budget_size(holders), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        return nullptr;
    }
    auto* budget = static_cast<MemoryBudget*>(shared);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const int made = pthread_mutex_init(&budget->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (made != 0) {
        munmap(shared, budget_size(holders));
        return nullptr;
    }
    budget->bytes = bytes;
    budget->holders = holders;
    budget->held = reinterpret_cast<std::atomic<long long>*>(budget + 1);
    for (int i = 0; i < holders; ++i) {
        new (&budget->held[i]) std::atomic<long long>(0);
    }
    return budget;
}

void memory_budget_free(MemoryBudget* budget) {
    if (budget != nullptr) {
        pthread_mutex_destroy(&budget->lock);
        munmap(budget, budget_size(budget->holders));
    }
}

int memory_budget_try_take(MemoryBudget* budget, int holder, long long bytes) {
    lock(budget);
    const long long others = held_by_all(budget) - budget->held[holder].load();
    const int fits = others == 0 || others + bytes <= budget->bytes;
    if (fits) {
        budget->held[holder].store(bytes);
    }
    pthread_mutex_unlock(&budget->lock);
    return fits;
}

void memory_budget_take(MemoryBudget* budget, int holder, long long bytes) {
    const timespec pause = {0, WAIT_NANOSECONDS};
    while (!memory_budget_try_take(budget, holder, bytes)) {
        nanosleep(&pause, nullptr);
    }
}

void memory_budget_give_back(MemoryBudget* budget, int holder) { budget->held[holder].store(0); }
