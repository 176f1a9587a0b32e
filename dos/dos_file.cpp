#include "dos/dos_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "dos/output_file.h"

namespace pcximg::dos {

// The byte operations run inline on next/limit without looking at the fault
// hook. While a byte fault of a stream's direction is armed, its limit stays
// at next, so every byte operation comes to the slow path, which counts it
// with the hook; the hook tells this layer when an arming changes, and then
// every open stream is limited again.

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;

// The open streams, so that an arming reaches each of them.
struct OpenStreams {
    FileStream** streams;
    size_t count;
    size_t capacity;
    bool listening;
};

OpenStreams open_streams;

// The buffer of the last file stream closed, kept for the next one: a
// program that reads one file and then writes another (vortan) then writes
// into pages it has already touched instead of faulting in fresh ones.
uint8_t* spare_buffer;

uint8_t* take_buffer() {
    uint8_t* buffer = spare_buffer;
    spare_buffer = nullptr;
    return buffer != nullptr ? buffer : static_cast<uint8_t*>(std::malloc(BUFFER_SIZE));
}

void give_back_buffer(uint8_t* buffer) {
    if (spare_buffer == nullptr) {
        spare_buffer = buffer;
        return;
    }
    std::free(buffer);
}

FaultKind byte_kind(const FileStream* stream) { return stream->writing ? FAULT_FILE_PUT_BYTE : FAULT_FILE_GET_BYTE; }

// Lets the fast path run to the stream's end, except after a write error
// (every later put then fails on the slow path) and while a byte fault is
// armed (every call is then counted on the slow path).
void set_limit(FileStream* stream) {
    const bool held = (stream->writing && stream->failed) || fault_calls_before_failure(byte_kind(stream)) >= 0;
    stream->limit = held ? stream->next : stream->end;
}

void limit_every_stream() {
    for (size_t i = 0; i < open_streams.count; ++i) {
        set_limit(open_streams.streams[i]);
    }
}

bool add_open_stream(FileStream* stream) {
    if (!open_streams.listening) {
        fault_set_listener(limit_every_stream);
        open_streams.listening = true;
    }
    if (open_streams.count == open_streams.capacity) {
        const size_t capacity = open_streams.capacity == 0 ? 8 : open_streams.capacity * 2;
        void* grown = std::realloc(open_streams.streams, capacity * sizeof(FileStream*));
        if (grown == nullptr) {
            return false;
        }
        open_streams.streams = static_cast<FileStream**>(grown);
        open_streams.capacity = capacity;
    }
    open_streams.streams[open_streams.count++] = stream;
    return true;
}

void remove_open_stream(FileStream* stream) {
    for (size_t i = 0; i < open_streams.count; ++i) {
        if (open_streams.streams[i] == stream) {
            open_streams.streams[i] = open_streams.streams[--open_streams.count];
            return;
        }
    }
}

void note_failure(FileStream* stream, int error) {
    if (!stream->failed) {
        stream->error = error;
    }
    stream->failed = 1;
}

// Drops the read buffer so that buffer[0] is the descriptor's position.
void empty_read_buffer(FileStream* stream) {
    stream->buffer_position += stream->end - stream->buffer;
    stream->next = stream->buffer;
    stream->end = stream->buffer;
    stream->limit = stream->buffer;
}

ssize_t read_some(int descriptor, uint8_t* bytes, size_t size) {
    ssize_t got;
    do {
        got = read(descriptor, bytes, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

int write_all(int descriptor, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t put = write(descriptor, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (put == 0) {
                errno = EIO;
            }
            return 0;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return 1;
}

// 1 when new bytes are buffered; 0 at the end of the file or on an error.
// A memory stream's buffer holds all its bytes and stays as it is.
int refill(FileStream* stream) {
    if (stream->in_memory) {
        return 0;
    }
    empty_read_buffer(stream);
    if (stream->at_end) {
        return 0;
    }
    const ssize_t got = read_some(stream->descriptor, stream->buffer, BUFFER_SIZE);
    if (got <= 0) {
        if (got < 0) {
            note_failure(stream, errno);
        } else {
            stream->at_end = 1;
        }
        return 0;
    }
    stream->end = stream->buffer + got;
    return 1;
}

// Doubles a memory stream's block, keeping what it holds. A failure marks the stream.
int grow_memory(FileStream* stream) {
    const size_t held = static_cast<size_t>(stream->next - stream->buffer);
    const size_t capacity = static_cast<size_t>(stream->end - stream->buffer);
    uint8_t* block = capacity <= SIZE_MAX / 2 ? static_cast<uint8_t*>(heap_alloc(2 * capacity)) : nullptr;
    if (block == nullptr) {
        note_failure(stream, ENOMEM);
        return 0;
    }
    std::memcpy(block, stream->buffer, held);
    heap_free(stream->buffer);
    stream->buffer = block;
    stream->next = block + held;
    stream->end = block + 2 * capacity;
    return 1;
}

// Passes the buffered output to the file (a memory stream: makes room for
// more). A failure loses it and marks the stream.
int flush(FileStream* stream) {
    if (stream->in_memory) {
        return !stream->failed && grow_memory(stream);
    }
    const size_t pending = static_cast<size_t>(stream->next - stream->buffer);
    int ok = !stream->failed;
    if (ok && pending > 0) {
        ok = write_all(stream->descriptor, stream->buffer, pending);
    }
    if (ok) {
        stream->buffer_position += static_cast<long long>(pending);
    } else {
        note_failure(stream, errno);
    }
    stream->next = stream->buffer;
    return ok;
}

size_t items_that_fit(size_t size, size_t count) { return count > SIZE_MAX / size ? SIZE_MAX / size : count; }

// The descriptor for `mode`, or -1; a "wb" stream also gets its output file.
int open_descriptor(const char* name, const char* mode, OutputFile** output) {
    if (std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "wd") == 0) {
        *output = output_open(name, mode[1] == 'd' ? OUTPUT_DEVICES_IN_PLACE : OUTPUT_REGULAR_ONLY);
        return *output != nullptr ? output_descriptor(*output) : -1;
    }
    if (std::strcmp(mode, "rb") != 0) {
        errno = EINVAL;
        return -1;
    }
    const int descriptor = open(name, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode))) {
        close(descriptor);
        errno = EISDIR;
        return -1;
    }
    return descriptor;
}

// Closes what the stream holds; a writing stream's file takes its name only
// when `keep` is set. 1 when all of it succeeded.
int close_descriptor(FileStream* stream, bool keep) {
    if (stream->in_memory) {
        return 1;
    }
    if (stream->output == nullptr) {
        return close(stream->descriptor) == 0;
    }
    if (keep) {
        return output_commit(stream->output);
    }
    output_discard(stream->output);
    return 1;
}

// A reading memory stream's buffer is the caller's; a writing one's is a
// block of the kit's heap.
void free_stream(FileStream* stream) {
    remove_open_stream(stream);
    if (!stream->in_memory) {
        give_back_buffer(stream->buffer);
    } else if (stream->writing) {
        heap_free(stream->buffer);
    }
    std::free(stream);
}

// A zeroed stream record counted among the open streams; null (errno
// ENOMEM) when it cannot be had.
FileStream* new_record() {
    FileStream* stream = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
    if (stream == nullptr || !add_open_stream(stream)) {
        std::free(stream);
        errno = ENOMEM;
        return nullptr;
    }
    return stream;
}

// A stream record with its buffer, counted among the open streams; null
// (errno ENOMEM) when either cannot be had.
FileStream* new_stream() {
    uint8_t* buffer = take_buffer();
    FileStream* stream = buffer != nullptr ? new_record() : nullptr;
    if (stream == nullptr) {
        give_back_buffer(buffer);
        errno = ENOMEM;
        return nullptr;
    }
    stream->buffer = buffer;
    return stream;
}

// A memory stream on `size` bytes from `bytes`: all of them buffered
// (reading) or room for them (writing).
FileStream* start_memory_stream(FileStream* stream, uint8_t* bytes, size_t size, int writing) {
    stream->in_memory = 1;
    stream->descriptor = -1;
    stream->writing = writing;
    stream->at_end = !writing;
    stream->buffer = bytes;
    stream->next = bytes;
    stream->end = bytes + size;
    set_limit(stream);
    return stream;
}

// Seeks within a reading memory stream's bytes; a position past them is the end.
int seek_memory(FileStream* stream, long long offset, int origin) {
    const long long size = stream->end - stream->buffer;
    const long long position = origin == FILE_SEEK_START ? offset : (offset >= 0 ? size : size + offset);
    if (stream->writing || position < 0) {
        return -1;
    }
    stream->next = stream->buffer + (position < size ? position : size);
    set_limit(stream);
    return 0;
}

// The stream on its descriptor (or, below 0, freed with errno kept), ready
// for reading or, when `writing`, for writing.
FileStream* start_stream(FileStream* stream, int writing) {
    if (stream->descriptor < 0) {
        const int error = errno;
        free_stream(stream);
        errno = error;
        return nullptr;
    }
    stream->writing = writing;
    stream->next = stream->buffer;
    stream->end = writing ? stream->buffer + BUFFER_SIZE : stream->buffer;
    set_limit(stream);
    return stream;
}

} // namespace

FileStream* file_open(const char* name, const char* mode) {
    if (fault_should_fail(FAULT_FILE_OPEN) || name == nullptr || mode == nullptr) {
        errno = EIO;
        return nullptr;
    }
    FileStream* stream = new_stream();
    if (stream == nullptr) {
        return nullptr;
    }
    stream->descriptor = open_descriptor(name, mode, &stream->output);
    return start_stream(stream, stream->descriptor >= 0 && stream->output != nullptr);
}

FileStream* file_open_descriptor(int descriptor) {
    if (fault_should_fail(FAULT_FILE_OPEN)) {
        errno = EIO;
        return nullptr;
    }
    FileStream* stream = new_stream();
    if (stream == nullptr) {
        return nullptr;
    }
    stream->descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    return start_stream(stream, 1);
}

FileStream* file_open_memory(const void* bytes, size_t size) {
    if (fault_should_fail(FAULT_FILE_OPEN) || (bytes == nullptr && size > 0)) {
        errno = bytes == nullptr && size > 0 ? EINVAL : EIO;
        return nullptr;
    }
    FileStream* stream = new_record();
    if (stream == nullptr) {
        return nullptr;
    }
    // A reading stream never stores through its pointers, so the caller's
    // bytes stay as they were.
    static uint8_t no_bytes;
    uint8_t* start = size == 0 ? &no_bytes : static_cast<uint8_t*>(const_cast<void*>(bytes));
    return start_memory_stream(stream, start, size, 0);
}

FileStream* file_open_memory_output() {
    if (fault_should_fail(FAULT_FILE_OPEN)) {
        errno = EIO;
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(heap_alloc(BUFFER_SIZE));
    FileStream* stream = block != nullptr ? new_record() : nullptr;
    if (stream == nullptr) {
        heap_free(block);
        errno = ENOMEM;
        return nullptr;
    }
    return start_memory_stream(stream, block, BUFFER_SIZE, 1);
}

uint8_t* file_close_memory_output(FileStream* stream, size_t* size) {
    if (stream == nullptr || !stream->in_memory || !stream->writing) {
        file_discard(stream);
        errno = EINVAL;
        return nullptr;
    }
    int failed = stream->failed;
    int error = stream->error;
    if (fault_should_fail(FAULT_FILE_CLOSE)) {
        failed = 1;
        error = EIO;
    }
    uint8_t* bytes = nullptr;
    if (!failed) {
        bytes = stream->buffer;
        *size = static_cast<size_t>(stream->next - stream->buffer);
        stream->buffer = nullptr;
    }
    free_stream(stream);
    if (failed) {
        errno = error;
    }
    return bytes;
}

int file_close(FileStream* stream) {
    if (stream == nullptr) {
        return FILE_EOF;
    }
    // A read error shows in the reads; a write error, here as well.
    int failed = stream->writing && stream->failed;
    int error = stream->error;
    if (fault_should_fail(FAULT_FILE_CLOSE)) {
        failed = 1;
        error = EIO;
    }
    if (stream->writing && !stream->in_memory && !failed && !flush(stream)) {
        failed = 1;
        error = stream->error;
    }
    if (!close_descriptor(stream, !failed) && !failed) {
        failed = 1;
        error = errno;
    }
    free_stream(stream);
    if (!failed) {
        return 0;
    }
    errno = error;
    return FILE_EOF;
}

int file_discard(FileStream* stream) {
    if (stream != nullptr) {
        close_descriptor(stream, false);
        free_stream(stream);
    }
    return 0;
}

int file_seek(FileStream* stream, long long offset, int origin) {
    if (stream == nullptr) {
        return -1;
    }
    if (fault_should_fail(FAULT_FILE_SEEK)) {
        return -1;
    }
    if ((origin != FILE_SEEK_START && origin != FILE_SEEK_END) || (origin == FILE_SEEK_START && offset < 0)) {
        return -1;
    }
    if (stream->in_memory) {
        return seek_memory(stream, offset, origin);
    }
    if (stream->writing && !flush(stream)) {
        set_limit(stream);
        return -1;
    }
    // A failed lseek leaves the descriptor where it was, so the buffer stays valid.
    const off_t position = lseek(stream->descriptor, offset, origin == FILE_SEEK_START ? SEEK_SET : SEEK_END);
    if (position < 0) {
        set_limit(stream);
        return -1;
    }
    if (!stream->writing) {
        empty_read_buffer(stream);
        stream->at_end = 0;
    }
    stream->buffer_position = position;
    set_limit(stream);
    return 0;
}

size_t file_read(void* items, size_t size, size_t count, FileStream* stream) {
    if (stream == nullptr) {
        return 0;
    }
    if (fault_should_fail(FAULT_FILE_READ)) {
        note_failure(stream, EIO);
        return 0;
    }
    if (stream->writing || size == 0 || count == 0) {
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(items);
    const size_t wanted = items_that_fit(size, count) * size;
    size_t got = 0;
    while (got < wanted) {
        const size_t available = static_cast<size_t>(stream->end - stream->next);
        if (available > 0) {
            const size_t take = available < wanted - got ? available : wanted - got;
            std::memcpy(out + got, stream->next, take);
            stream->next += take;
            got += take;
        } else if (wanted - got >= BUFFER_SIZE && !stream->at_end) {
            // Large reads go straight into the caller's memory.
            empty_read_buffer(stream);
            const ssize_t direct = read_some(stream->descriptor, out + got, wanted - got);
            if (direct <= 0) {
                if (direct < 0) {
                    note_failure(stream, errno);
                }
                stream->at_end = direct == 0;
                break;
            }
            stream->buffer_position += direct;
            got += static_cast<size_t>(direct);
        } else if (!refill(stream)) {
            break;
        }
    }
    set_limit(stream);
    return got / size;
}

size_t file_write(const void* items, size_t size, size_t count, FileStream* stream) {
    if (stream == nullptr) {
        return 0;
    }
    if (fault_should_fail(FAULT_FILE_WRITE)) {
        if (stream->writing) {
            note_failure(stream, EIO);
            set_limit(stream);
        }
        return 0;
    }
    if (!stream->writing || stream->failed || size == 0 || count == 0) {
        return 0;
    }
    const uint8_t* in = static_cast<const uint8_t*>(items);
    const size_t total = items_that_fit(size, count) * size;
    size_t done = 0;
    size_t on_file = 0; // bytes of this call known to have reached the file
    while (done < total && !stream->failed) {
        const size_t room = static_cast<size_t>(stream->end - stream->next);
        if (!stream->in_memory && stream->next == stream->buffer && total - done >= BUFFER_SIZE) {
            if (write_all(stream->descriptor, in + done, total - done)) {
                stream->buffer_position += static_cast<long long>(total - done);
                done = total;
                on_file = total;
            } else {
                note_failure(stream, errno);
            }
        } else if (room == 0) {
            if (flush(stream)) {
                on_file = done;
            }
        } else {
            const size_t take = room < total - done ? room : total - done;
            std::memcpy(stream->next, in + done, take);
            stream->next += take;
            done += take;
        }
    }
    set_limit(stream);
    return (stream->failed ? on_file : done) / size;
}

int file_remove(const char* name) {
    if (fault_should_fail(FAULT_FILE_REMOVE) || name == nullptr) {
        return -1;
    }
    return unlink(name) == 0 ? 0 : -1;
}

int file_refill_and_get(FileStream* stream) {
    if (stream->writing) {
        return FILE_EOF;
    }
    if (fault_should_fail(FAULT_FILE_GET_BYTE)) {
        note_failure(stream, EIO);
        set_limit(stream);
        return FILE_EOF;
    }
    if (stream->next >= stream->end && !refill(stream)) {
        set_limit(stream);
        return FILE_EOF;
    }
    const int byte = *stream->next++;
    set_limit(stream);
    return byte;
}

int file_flush_and_put(FileStream* stream, int byte) {
    if (!stream->writing) {
        return FILE_EOF;
    }
    const int armed_failure = fault_should_fail(FAULT_FILE_PUT_BYTE);
    if (armed_failure) {
        note_failure(stream, EIO);
    }
    if (stream->failed || (stream->next >= stream->end && !flush(stream))) {
        set_limit(stream);
        return FILE_EOF;
    }
    *stream->next++ = static_cast<uint8_t>(byte);
    set_limit(stream);
    return byte & 0xFF;
}

} // namespace pcximg::dos
