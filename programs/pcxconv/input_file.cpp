/*
 * Turns a name into an open descriptor whose content can be read from its start repeatedly, or
 * into the reason why not. Standard input and, where the caller allows them, named streams are
 * copied into a memory file; other names must be regular files and are opened directly. Either way
 * the file's identity is recorded, then a path through /proc is built, and the kind and the page
 * count are found through that path. A successful open leaves the caller a descriptor to give back
 * with input_close.
 */
#include "programs/pcxconv/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcximg/picture/picture.h"

using namespace pcximg;

namespace {

constexpr char PROCESS_DESCRIPTORS[] = "/proc/self/fd";
constexpr size_t COPY_BLOCK = 64 * 1024;

int refuse(char* reason, size_t size, const char* text) {
    std::snprintf(reason, size, "%s", text);
    return 0;
}

int refuse_error(char* reason, size_t size, int error) { return refuse(reason, size, std::strerror(error)); }

// Why a name that is not a regular file is not read.
int refuse_kind(char* reason, size_t size, mode_t mode) {
    if (S_ISDIR(mode)) {
        return refuse_error(reason, size, EISDIR);
    }
    if (S_ISFIFO(mode)) {
        return refuse(reason, size, "a FIFO, which pcxconv reads only as standard input (-)");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return refuse(reason, size, "a device, not a picture file");
    }
    return refuse(reason, size, "not a regular file");
}

// Opens a regular file without waiting: a name that became a FIFO between
// the look and the open is opened without blocking and then refused.
int open_regular(const char* name, int* descriptor, char* reason, size_t size) {
    struct stat status;
    // Looking before opening lets a device be refused unopened, as opening one can itself have an
    // effect.
    if (stat(name, &status) != 0) {
        return refuse_error(reason, size, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return refuse_kind(reason, size, status.st_mode);
    }
    const int opened = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        return refuse_error(reason, size, errno);
    }
    // Asks about the file that was opened, not about the name, which may lead elsewhere by now.
    if (fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(opened);
        return refuse_kind(reason, size, status.st_mode);
    }
    fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    *descriptor = opened;
    return 1;
}

int write_all(int descriptor, const char* bytes, size_t count) {
    // A write may take fewer bytes than asked, so each round goes on after those already taken.
    // When write fails, errno is left for read_stream to report.
    while (count > 0) {
        const ssize_t put = write(descriptor, bytes, count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return 0;
        }
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return 1;
}

// Standard input (or a FIFO opened as `source`) copied into a file in
// memory, which can be read from its start again and again.
int read_stream(int source, int* descriptor, char* reason, size_t size) {
    struct stat status;
    if (fstat(source, &status) != 0) {
        return refuse_error(reason, size, errno);
    }
    // Must come before the test of the kind: a terminal is a character device and would get
    // refuse_kind's words for a device.
    if (isatty(source)) {
        return refuse(reason, size, "a terminal; give the picture through a pipe or a file");
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) {
        return refuse_kind(reason, size, status.st_mode);
    }
    const int memory = memfd_create("pcxconv-input", MFD_CLOEXEC);
    if (memory < 0) {
        return refuse_error(reason, size, errno);
    }
    char block[COPY_BLOCK];
    long long total = 0;
    for (;;) {
        const ssize_t got = read(source, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || (got > 0 && !write_all(memory, block, static_cast<size_t>(got)))) {
            // Kept before close, which may change errno.
            const int error = errno;
            close(memory);
            char text[128];
            std::snprintf(text, sizeof text, "%s failed: %s", got < 0 ? "a read" : "a copy into memory",
                          std::strerror(error));
            return refuse(reason, size, text);
        }
        if (got == 0) {
            break;
        }
        total += got;
        // Tested after the block is copied, so exactly 1 GiB passes and the memory file goes over
        // it by at most one block.
        if (total > STANDARD_INPUT_LIMIT) {
            close(memory);
            return refuse(reason, size, "more than 1 GiB, more than any picture pcxconv reads");
        }
    }
    *descriptor = memory;
    return 1;
}

// A FIFO named by the user, or a name of standard input's own pipe
// (/dev/stdin): opened, waiting for its writer as any reader does, and read
// whole.
int read_named_stream(const char* name, int* descriptor, char* reason, size_t size) {
    const int opened = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        return refuse_error(reason, size, errno);
    }
    const int read = read_stream(opened, descriptor, reason, size);
    close(opened);
    return read;
}

// 1 for a FIFO or a socket, and for a device that is standard input's own
// (/dev/stdin from a terminal is then refused as one): read as a stream.
// Other devices stay refused: /dev/zero would fill memory before it ended.
int is_stream(const char* name) {
    struct stat status;
    struct stat input;
    if (stat(name, &status) != 0) {
        // A name that cannot be looked up goes on to open_regular, which reports the error.
        return 0;
    }
    const int standard_input =
        fstat(STDIN_FILENO, &input) == 0 && input.st_dev == status.st_dev && input.st_ino == status.st_ino;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || (S_ISCHR(status.st_mode) && standard_input);
}

int descriptors_usable() {
    static int usable = -1;
    // Asked once and remembered: -1 means not asked yet. X_OK on a folder is the right to reach
    // the names in it.
    if (usable < 0) {
        usable = access(PROCESS_DESCRIPTORS, X_OK) == 0;
    }
    return usable;
}

} // namespace

int is_standard_input(const char* name) { return std::strcmp(name, "-") == 0; }

const char* input_display_name(const char* name) { return is_standard_input(name) ? "standard input" : name; }

namespace {

int open_input(const char* name, int streams, InputFile* input, char* reason, size_t reason_size) {
    *input = InputFile{};
    input->descriptor = -1;
    int descriptor = -1;
    const int from_standard_input = is_standard_input(name);
    const int named_stream = !from_standard_input && streams && is_stream(name);
    // A memory file has no name in the file system and is reached by path only through /proc. This
    // is tested before the stream is read, so that no input is consumed in vain.
    if ((from_standard_input || named_stream) && !descriptors_usable()) {
        return refuse(reason, reason_size, "cannot be read here: /proc is not mounted");
    }
    const int opened = from_standard_input ? read_stream(STDIN_FILENO, &descriptor, reason, reason_size)
                       : named_stream      ? read_named_stream(name, &descriptor, reason, reason_size)
                                           : open_regular(name, &descriptor, reason, reason_size);
    if (!opened) {
        // The input's descriptor is still -1 here, so input_close on it does nothing.
        return 0;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        return refuse_error(reason, reason_size, error);
    }
    input->descriptor = descriptor;
    input->device = status.st_dev;
    input->inode = status.st_ino;
    input->name = name;
    if (descriptors_usable()) {
        // Opening this path starts at offset 0 with a position of its own, so the memory file,
        // which read_stream leaves at its end, need not be rewound.
        std::snprintf(input->descriptor_path, sizeof input->descriptor_path, "%s/%d", PROCESS_DESCRIPTORS, descriptor);
    }
    errno = 0;
    input->kind = input_kind(input_path(input));
    if (input->kind == INPUT_UNREADABLE) {
        // Kept before input_close, which may change errno; EIO stands in when no cause was given.
        const int error = errno != 0 ? errno : EIO;
        input_close(input);
        return refuse_error(reason, reason_size, error);
    }
    input->pages = 1;
    if (input->kind == INPUT_DCX && !dcx_page_count(input_path(input), &input->pages)) {
        // A DCX file whose pages cannot be counted still opens, with 0 pages.
        input->pages = 0;
    }
    return 1;
}

} // namespace

int input_open(const char* name, InputFile* input, char* reason, size_t reason_size) {
    return open_input(name, 0, input, reason, reason_size);
}

int input_open_streams_too(const char* name, InputFile* input, char* reason, size_t reason_size) {
    return open_input(name, 1, input, reason, reason_size);
}

void input_close(InputFile* input) {
    if (input->descriptor >= 0) {
        close(input->descriptor);
    }
    // A second call then does nothing. descriptor_path is kept but no longer leads to this input,
    // so input_path is for open inputs.
    input->descriptor = -1;
}

const char* input_path(const InputFile* input) {
    return input->descriptor_path[0] != '\0' ? input->descriptor_path : input->name;
}

int names_the_input(const char* name, const InputFile* input) {
    struct stat status;
    return stat(name, &status) == 0 && status.st_dev == input->device && status.st_ino == input->inode;
}
