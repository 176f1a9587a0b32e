// The steps every picture save shares: the status it fills, and a stream
// opened, written by the save's own writer, and closed or discarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_file.h"
#include "pcximg/format/status.h"

namespace pcximg {

// `status`, or `own` when the caller gave none; Status::OK to start with.
inline Status* save_status(Status* status, Status* own) {
    *own = Status::OK;
    Status* why = status != nullptr ? status : own;
    *why = Status::OK;
    return why;
}

// 0, with the reason in *why.
inline int save_failed(Status* why, Status status) {
    *why = status;
    return 0;
}

// Writes `path` through `write` (1/0, setting *why when it fails) and
// gives the file the name only when every write and the close succeeded;
// otherwise the name keeps what it held. 1, or 0 with *why set.
template <class Write>
int save_to_file(const char* path, Status* why, Write write) {
    dos::FileStream* stream = dos::file_open(path, "wb");
    if (stream == nullptr) {
        return save_failed(why, open_failure_status());
    }
    if (!write(stream)) {
        dos::file_discard(stream);
        return 0;
    }
    return dos::file_close(stream) == 0 ? 1 : save_failed(why, Status::WRITE_FAILED);
}

// The same into a block of the kit's heap: on 1, *bytes and *size hold what
// `write` wrote; on 0 they are untouched.
template <class Write>
int save_to_memory(uint8_t** bytes, size_t* size, Status* why, Write write) {
    dos::FileStream* stream = dos::file_open_memory_output();
    if (stream == nullptr) {
        return save_failed(why, open_failure_status());
    }
    if (!write(stream)) {
        dos::file_discard(stream);
        return 0;
    }
    size_t written = 0;
    uint8_t* block = dos::file_close_memory_output(stream, &written);
    if (block == nullptr) {
        return save_failed(why, Status::WRITE_FAILED);
    }
    *bytes = block;
    *size = written;
    return 1;
}

} // namespace pcximg
