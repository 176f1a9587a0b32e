#include "dos/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/exit_guard.h"

namespace pcximg::dos {

namespace {

constexpr char TEMPORARY_PREFIX[] = ".pcximg-";
constexpr int RANDOM_CHARACTERS = 6;
constexpr int TEMPORARY_LENGTH = sizeof TEMPORARY_PREFIX - 1 + RANDOM_CHARACTERS;
constexpr int NAME_ATTEMPTS = 100;
constexpr char NAME_CHARACTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr char PROCESS_DESCRIPTORS[] = "/proc/self/fd";
constexpr long READER_POLL_NANOSECONDS = 50 * 1000 * 1000;
constexpr int READER_POLLS = 100; // five seconds for a FIFO's reader to come

} // namespace

struct OutputFile {
    int descriptor;
    int folder; // O_PATH descriptor of the destination's folder
    OutputPolicy policy;
    bool in_place;
    bool unnamed;                // an O_TMPFILE that has no name yet
    volatile sig_atomic_t named; // `temporary` names the file: an ending signal removes it
    char temporary[TEMPORARY_LENGTH + 1];
    OutputFile* next_live; // the files being written, for the ending signal
    char* base;            // the destination's name in its folder, stored behind the record
};

namespace {

struct OutputFiles {
    OutputFile* volatile live;
    bool guarded;
    bool unnamed_allowed = true;
    int process_descriptors_usable = -1; // -1: not looked at yet
    unsigned counter;
};

OutputFiles outputs;

// The ending action: what a signal leaves must not carry a name.
void remove_named_temporaries() {
    for (OutputFile* file = outputs.live; file != nullptr; file = file->next_live) {
        if (file->named) {
            unlinkat(file->folder, file->temporary, 0);
        }
    }
}

// Signals wait while a temporary gets or loses its name, so that the ending
// action never misses one nor removes a name this program does not own.
void hold_signals(sigset_t* before) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, before);
}

void release_signals(const sigset_t* before) { sigprocmask(SIG_SETMASK, before, nullptr); }

void add_live(OutputFile* file) {
    sigset_t before;
    hold_signals(&before);
    file->next_live = outputs.live;
    outputs.live = file;
    release_signals(&before);
}

void remove_live(OutputFile* file) {
    sigset_t before;
    hold_signals(&before);
    for (OutputFile* volatile* link = &outputs.live; *link != nullptr; link = &(*link)->next_live) {
        if (*link == file) {
            *link = file->next_live;
            break;
        }
    }
    release_signals(&before);
}

void choose_temporary_name(char* name) {
    uint8_t random[RANDOM_CHARACTERS] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                       (++outputs.counter * 0x9E3779B97F4A7C15ull);
        for (uint8_t& byte : random) {
            byte = static_cast<uint8_t>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::memcpy(name, TEMPORARY_PREFIX, sizeof TEMPORARY_PREFIX - 1);
    for (int i = 0; i < RANDOM_CHARACTERS; ++i) {
        name[sizeof TEMPORARY_PREFIX - 1 + i] = NAME_CHARACTERS[random[i] % (sizeof NAME_CHARACTERS - 1)];
    }
    name[TEMPORARY_LENGTH] = '\0';
}

// A new named temporary, created exclusively; -1 with errno on failure.
int create_named_temporary(OutputFile* file) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        choose_temporary_name(file->temporary);
        sigset_t before;
        hold_signals(&before);
        const int descriptor =
            openat(file->folder, file->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        file->named = descriptor >= 0;
        const int error = errno;
        release_signals(&before);
        if (descriptor >= 0 || error != EEXIST) {
            errno = error;
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

// An unnamed file can be given a name through /proc only where /proc is there.
bool unnamed_usable() {
    if (outputs.process_descriptors_usable < 0) {
        outputs.process_descriptors_usable = access(PROCESS_DESCRIPTORS, X_OK) == 0;
    }
    return outputs.unnamed_allowed && outputs.process_descriptors_usable;
}

int create_temporary(OutputFile* file) {
    if (unnamed_usable()) {
        const int descriptor = openat(file->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            file->unnamed = true;
            return descriptor;
        }
    }
    return create_named_temporary(file);
}

// Links the unnamed file under a fresh temporary name. 1, or 0 with errno.
int name_unnamed(OutputFile* file) {
    char path[sizeof PROCESS_DESCRIPTORS + 16];
    std::snprintf(path, sizeof path, "%s/%d", PROCESS_DESCRIPTORS, file->descriptor);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        choose_temporary_name(file->temporary);
        sigset_t before;
        hold_signals(&before);
        int linked = linkat(AT_FDCWD, path, file->folder, file->temporary, AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno == ENOENT) {
            linked = linkat(file->descriptor, "", file->folder, file->temporary, AT_EMPTY_PATH) == 0;
        }
        file->named = linked;
        const int error = errno;
        release_signals(&before);
        if (linked) {
            file->unnamed = false;
            return 1;
        }
        if (error != EEXIST) {
            errno = error;
            return 0;
        }
    }
    errno = EEXIST;
    return 0;
}

bool is_device(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode); }

enum Disposition { NEW_FILE, REPLACE_FILE, WRITE_IN_PLACE, WRITE_THROUGH_STANDARD, REFUSED };

constexpr int STANDARD_OUTPUTS[] = {STDOUT_FILENO, STDERR_FILENO};

// The standard output or error whose file `named` is, or -1.
int standard_descriptor_of(const struct stat* named) {
    for (const int descriptor : STANDARD_OUTPUTS) {
        struct stat open;
        if (fstat(descriptor, &open) == 0 && named->st_dev == open.st_dev && named->st_ino == open.st_ino) {
            return descriptor;
        }
    }
    return -1;
}

// What becomes of the destination; for REPLACE_FILE `earlier` is the file
// replaced, for REFUSED errno says why.
Disposition destination_disposition(const OutputFile* file, struct stat* earlier) {
    if (fstatat(file->folder, file->base, earlier, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? NEW_FILE : REFUSED;
    }
    if (S_ISREG(earlier->st_mode)) {
        return REPLACE_FILE;
    }
    if (file->policy == OUTPUT_REGULAR_ONLY) {
        errno = S_ISDIR(earlier->st_mode) ? EISDIR : EEXIST;
        return REFUSED;
    }
    const bool link = S_ISLNK(earlier->st_mode);
    if (fstatat(file->folder, file->base, earlier, 0) != 0) {
        return NEW_FILE; // a link to nothing: replaced by the new file
    }
    // /dev/stdout and its kind: a link that no file may replace, to a file
    // the program already holds open.
    if (link && standard_descriptor_of(earlier) >= 0) {
        return WRITE_THROUGH_STANDARD;
    }
    if (S_ISDIR(earlier->st_mode)) {
        errno = EISDIR;
        return REFUSED;
    }
    if (is_device(earlier->st_mode)) {
        return WRITE_IN_PLACE;
    }
    if (S_ISSOCK(earlier->st_mode)) {
        errno = ENXIO;
        return REFUSED;
    }
    return REPLACE_FILE;
}

// The device itself, opened through the name; it must still be a device.
// A FIFO that nobody reads refuses the open (ENXIO) instead of blocking it:
// a reader gets a few seconds to come, then the open fails.
int open_in_place(const OutputFile* file, mode_t mode) {
    const timespec pause = {0, READER_POLL_NANOSECONDS};
    int descriptor = -1;
    for (int attempt = 0; attempt < READER_POLLS; ++attempt) {
        descriptor = openat(file->folder, file->base, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor >= 0 || errno != ENXIO || !S_ISFIFO(mode)) {
            break;
        }
        nanosleep(&pause, nullptr);
    }
    if (descriptor >= 0) {
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    }
    struct stat status;
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !is_device(status.st_mode))) {
        close(descriptor);
        errno = EEXIST;
        return -1;
    }
    return descriptor;
}

// The new file takes over what the earlier one had: its permission bits
// and, where the system lets it, its owner.
void keep_earlier_status(int descriptor, const struct stat* earlier) {
    fchmod(descriptor, earlier->st_mode & 0777);
    struct stat now;
    if (fstat(descriptor, &now) == 0 && (now.st_uid != earlier->st_uid || now.st_gid != earlier->st_gid)) {
        [[maybe_unused]] const int kept = fchown(descriptor, earlier->st_uid, earlier->st_gid);
    }
}

// Under REGULAR_ONLY the name must not have become something else meanwhile.
bool still_replaceable(const OutputFile* file) {
    struct stat status;
    if (file->policy != OUTPUT_REGULAR_ONLY || fstatat(file->folder, file->base, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EEXIST;
        return false;
    }
    return true;
}

// The folder part of `name` opened as a path, or -1.
int open_folder(const char* name, const char* base) {
    if (base == name) {
        return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const size_t length = base - 1 == name ? 1 : static_cast<size_t>(base - 1 - name);
    char* folder = static_cast<char*>(std::malloc(length + 1));
    if (folder == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    const int descriptor = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    std::free(folder);
    errno = error;
    return descriptor;
}

// Frees everything; errno stays as it was.
void release(OutputFile* file) {
    const int error = errno;
    remove_live(file);
    if (file->folder >= 0) {
        close(file->folder);
    }
    std::free(file);
    errno = error;
}

} // namespace

OutputFile* output_open(const char* name, OutputPolicy policy) {
    if (name == nullptr || name[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    if (base[0] == '\0') {
        errno = EISDIR;
        return nullptr;
    }
    if (!outputs.guarded) {
        const GuardActions actions = {remove_named_temporaries, nullptr, nullptr};
        outputs.guarded = exit_guard_add(&actions) != 0;
    }
    const size_t base_length = std::strlen(base);
    OutputFile* file = static_cast<OutputFile*>(std::calloc(1, sizeof(OutputFile) + base_length + 1));
    if (file == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    file->base = reinterpret_cast<char*>(file + 1);
    std::memcpy(file->base, base, base_length + 1);
    file->policy = policy;
    file->descriptor = -1;
    file->folder = open_folder(name, base);
    if (file->folder < 0) {
        release(file);
        return nullptr;
    }
    add_live(file);
    struct stat earlier = {};
    const Disposition disposition = destination_disposition(file, &earlier);
    if (disposition == REFUSED ||
        (disposition == REPLACE_FILE && faccessat(file->folder, file->base, W_OK, AT_EACCESS) != 0)) {
        release(file);
        return nullptr;
    }
    file->in_place = disposition == WRITE_IN_PLACE || disposition == WRITE_THROUGH_STANDARD;
    if (disposition == WRITE_THROUGH_STANDARD) {
        file->descriptor = fcntl(standard_descriptor_of(&earlier), F_DUPFD_CLOEXEC, 0);
    } else {
        file->descriptor = file->in_place ? open_in_place(file, earlier.st_mode) : create_temporary(file);
    }
    if (file->descriptor < 0) {
        release(file);
        return nullptr;
    }
    if (disposition == REPLACE_FILE) {
        keep_earlier_status(file->descriptor, &earlier);
    }
    return file;
}

int output_descriptor(const OutputFile* file) { return file->descriptor; }

int output_standard_descriptor(const char* name) {
    struct stat named;
    return stat(name, &named) == 0 ? standard_descriptor_of(&named) : -1;
}

int output_commit(OutputFile* file) {
    int ok = 1;
    int error = 0;
    if (!file->in_place && file->unnamed && !name_unnamed(file)) {
        ok = 0;
        error = errno;
    }
    if (close(file->descriptor) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    if (!file->in_place) {
        if (ok && !still_replaceable(file)) {
            ok = 0;
            error = errno;
        }
        sigset_t before;
        hold_signals(&before);
        if (ok && renameat(file->folder, file->temporary, file->folder, file->base) != 0) {
            ok = 0;
            error = errno;
        }
        if (!ok && file->named) {
            unlinkat(file->folder, file->temporary, 0);
        }
        file->named = 0;
        release_signals(&before);
    }
    errno = error;
    release(file);
    return ok;
}

void output_discard(OutputFile* file) {
    const int error = errno;
    close(file->descriptor);
    sigset_t before;
    hold_signals(&before);
    if (file->named) {
        unlinkat(file->folder, file->temporary, 0);
        file->named = 0;
    }
    release_signals(&before);
    errno = error;
    release(file);
}

void output_allow_unnamed(int allowed) { outputs.unnamed_allowed = allowed != 0; }

} // namespace pcximg::dos
