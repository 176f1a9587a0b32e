// Scratch files of the fuzz targets: one per target and process, in memory
// (/dev/shm) where the system has it, so that each input costs no disk write.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<std::string>& scratch_paths_made() {
    static std::vector<std::string> paths;
    return paths;
}

inline void remove_scratch_files() {
    for (const std::string& path : scratch_paths_made()) {
        unlink(path.c_str());
    }
}

// A path of its own for `tag` in this process; the file goes when the
// process ends normally.
inline std::string scratch_path(const char* tag) {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') {
        folder = "/tmp";
    }
    if (scratch_paths_made().empty()) {
        std::atexit(remove_scratch_files);
    }
    scratch_paths_made().push_back(std::string(folder) + "/pcximg-fuzz-" + std::to_string(getpid()) + "-" + tag);
    return scratch_paths_made().back();
}

// Replaces the file at `path` by the bytes; false when it cannot be written.
inline bool write_scratch(const std::string& path, const uint8_t* bytes, size_t size) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(descriptor, bytes + done, size - done);
        if (put <= 0) {
            close(descriptor);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return close(descriptor) == 0;
}

// The lowest free file descriptor: it moves when a stream is left open.
inline int lowest_free_descriptor() {
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        close(probe);
    }
    return probe;
}
