#include "dos/dos_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/fault_hook.h"

// The byte operations run inline on next/limit without looking at the fault
// hook. While a byte fault is armed, limit is pulled in (armed_shortening
// bytes are held back) so that the fast path cannot reach the armed call: it
// lands on the slow path, which counts what the fast paths took since
// `counted` and then fails. The same count is taken whenever something else
// moves next (refill, flush, seek, block read, close), so the count is exact
// across refills and streams.

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;

FileStream* newest_stream;

FaultKind byte_kind(const FileStream* stream) {
    return stream->writing ? FAULT_FILE_PUT_BYTE : FAULT_FILE_GET_BYTE;
}

// Reading: the end of the buffered bytes. Writing: the end of the buffer.
uint8_t* usable_end(const FileStream* stream) {
    if (stream->writing) {
        return stream->buffer + stream->capacity;
    }
    return stream->limit + stream->armed_shortening;
}

// Counts the byte operations the inline fast path made since the last count.
void count_fast_calls(FileStream* stream) {
    fault_count_passed(byte_kind(stream), stream->next - stream->counted);
    stream->counted = stream->next;
}

// Lets the fast path of nothing run: the next byte operation reaches the slow path.
void hold_back_everything(FileStream* stream) {
    uint8_t* end = usable_end(stream);
    stream->limit = stream->next;
    stream->armed_shortening = end - stream->next;
}

// Called on entry to every operation that moves next. While a byte fault is
// armed, only the stream last seen here may run on its fast path: the
// others are counted up to now and held back, so their next byte operation
// comes here too and the count stays exact across streams.
void count_all_fast_calls(FileStream* stream) {
    if (fault_calls_before_failure(byte_kind(stream)) < 0) {
        stream->counted = stream->next;
        return;
    }
    for (FileStream* other = newest_stream; other != nullptr; other = other->older) {
        if (other->writing == stream->writing) {
            count_fast_calls(other);
            if (other != stream) {
                hold_back_everything(other);
            }
        }
    }
    count_fast_calls(stream);
}

// Lets the fast path run up to `end`, or less while a byte fault is armed
// (never as far as the armed call) or after a write error (every later put
// then fails on the slow path). Expects the stream counted up to next.
void set_limit(FileStream* stream, uint8_t* end) {
    long long room = end - stream->next;
    if (stream->writing && stream->failed) {
        room = 0;
    }
    const long long allowed = fault_calls_before_failure(byte_kind(stream));
    if (allowed >= 0 && room > allowed) {
        room = allowed;
    }
    stream->limit = stream->next + room;
    stream->armed_shortening = end - stream->limit;
}

// Drops the read buffer so that buffer[0] is the descriptor's position.
void empty_read_buffer(FileStream* stream) {
    stream->buffer_position += usable_end(stream) - stream->buffer;
    stream->next = stream->buffer;
    stream->limit = stream->buffer;
    stream->counted = stream->buffer;
    stream->armed_shortening = 0;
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
            return 0;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return 1;
}

// 1 when new bytes are buffered; 0 at the end of the file or on an error.
int refill(FileStream* stream) {
    empty_read_buffer(stream);
    if (stream->at_end) {
        return 0;
    }
    const ssize_t got = read_some(stream->descriptor, stream->buffer, stream->capacity);
    if (got <= 0) {
        if (got < 0) {
            stream->failed = 1;
        } else {
            stream->at_end = 1;
        }
        return 0;
    }
    stream->limit = stream->buffer + got;
    return 1;
}

// Passes the buffered output to the file. A failure loses it and marks the stream.
int flush(FileStream* stream) {
    const size_t pending = static_cast<size_t>(stream->next - stream->buffer);
    int ok = !stream->failed;
    if (ok && pending > 0) {
        ok = write_all(stream->descriptor, stream->buffer, pending);
    }
    if (ok) {
        stream->buffer_position += static_cast<long long>(pending);
    } else {
        stream->failed = 1;
    }
    stream->next = stream->buffer;
    stream->counted = stream->buffer;
    return ok;
}

void link_stream(FileStream* stream) {
    stream->older = newest_stream;
    stream->newer = nullptr;
    if (newest_stream != nullptr) {
        newest_stream->newer = stream;
    }
    newest_stream = stream;
}

void unlink_stream(FileStream* stream) {
    if (stream->older != nullptr) {
        stream->older->newer = stream->newer;
    }
    if (stream->newer != nullptr) {
        stream->newer->older = stream->older;
    } else {
        newest_stream = stream->older;
    }
}

size_t items_that_fit(size_t size, size_t count) {
    return count > SIZE_MAX / size ? SIZE_MAX / size : count;
}

} // namespace

FileStream* file_open(const char* name, const char* mode) {
    if (fault_should_fail(FAULT_FILE_OPEN) || name == nullptr || mode == nullptr) {
        return nullptr;
    }
    int flags;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
    } else if (std::strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else {
        return nullptr;
    }
    const int descriptor = open(name, flags | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    FileStream* stream = static_cast<FileStream*>(std::calloc(1, sizeof(FileStream)));
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(BUFFER_SIZE));
    if (stream == nullptr || buffer == nullptr) {
        std::free(stream);
        std::free(buffer);
        close(descriptor);
        return nullptr;
    }
    stream->buffer = buffer;
    stream->capacity = BUFFER_SIZE;
    stream->descriptor = descriptor;
    stream->writing = flags != O_RDONLY;
    stream->next = buffer;
    stream->limit = buffer;
    stream->counted = buffer;
    link_stream(stream);
    count_all_fast_calls(stream);
    set_limit(stream, usable_end(stream));
    return stream;
}

int file_close(FileStream* stream) {
    if (stream == nullptr) {
        return FILE_EOF;
    }
    count_all_fast_calls(stream);
    int result = 0;
    if (fault_should_fail(FAULT_FILE_CLOSE)) {
        result = FILE_EOF;
    }
    if (stream->writing && !flush(stream)) {
        result = FILE_EOF;
    }
    if (close(stream->descriptor) != 0) {
        result = FILE_EOF;
    }
    unlink_stream(stream);
    std::free(stream->buffer);
    std::free(stream);
    return result;
}

int file_seek(FileStream* stream, long long offset, int origin) {
    if (stream == nullptr) {
        return -1;
    }
    count_all_fast_calls(stream);
    if (fault_should_fail(FAULT_FILE_SEEK)) {
        return -1;
    }
    if ((origin != FILE_SEEK_START && origin != FILE_SEEK_END) || (origin == FILE_SEEK_START && offset < 0)) {
        return -1;
    }
    if (stream->writing && !flush(stream)) {
        set_limit(stream, usable_end(stream));
        return -1;
    }
    // A failed lseek leaves the descriptor where it was, so the buffer stays valid.
    const off_t position = lseek(stream->descriptor, offset, origin == FILE_SEEK_START ? SEEK_SET : SEEK_END);
    if (position < 0) {
        set_limit(stream, usable_end(stream));
        return -1;
    }
    if (!stream->writing) {
        empty_read_buffer(stream);
        stream->at_end = 0;
    }
    stream->buffer_position = position;
    set_limit(stream, usable_end(stream));
    return 0;
}

size_t file_read(void* items, size_t size, size_t count, FileStream* stream) {
    if (stream == nullptr) {
        return 0;
    }
    count_all_fast_calls(stream);
    if (fault_should_fail(FAULT_FILE_READ)) {
        stream->failed = 1;
        return 0;
    }
    if (stream->writing || size == 0 || count == 0) {
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(items);
    const size_t wanted = items_that_fit(size, count) * size;
    size_t got = 0;
    while (got < wanted) {
        const size_t available = static_cast<size_t>(usable_end(stream) - stream->next);
        if (available > 0) {
            const size_t take = available < wanted - got ? available : wanted - got;
            std::memcpy(out + got, stream->next, take);
            stream->next += take;
            got += take;
        } else if (wanted - got >= stream->capacity && !stream->at_end) {
            // Large reads go straight into the caller's memory.
            empty_read_buffer(stream);
            const ssize_t direct = read_some(stream->descriptor, out + got, wanted - got);
            if (direct <= 0) {
                stream->failed |= direct < 0;
                stream->at_end = direct == 0;
                break;
            }
            stream->buffer_position += direct;
            got += static_cast<size_t>(direct);
        } else if (!refill(stream)) {
            break;
        }
    }
    stream->counted = stream->next;
    set_limit(stream, usable_end(stream));
    return got / size;
}

size_t file_write(const void* items, size_t size, size_t count, FileStream* stream) {
    if (stream == nullptr) {
        return 0;
    }
    count_all_fast_calls(stream);
    if (fault_should_fail(FAULT_FILE_WRITE)) {
        if (stream->writing) {
            stream->failed = 1;
            set_limit(stream, usable_end(stream));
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
        const size_t room = static_cast<size_t>(stream->buffer + stream->capacity - stream->next);
        if (stream->next == stream->buffer && total - done >= stream->capacity) {
            if (write_all(stream->descriptor, in + done, total - done)) {
                stream->buffer_position += static_cast<long long>(total - done);
                done = total;
                on_file = total;
            } else {
                stream->failed = 1;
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
    stream->counted = stream->next;
    set_limit(stream, usable_end(stream));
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
    count_all_fast_calls(stream);
    if (fault_should_fail(FAULT_FILE_GET_BYTE)) {
        stream->failed = 1;
        set_limit(stream, usable_end(stream));
        return FILE_EOF;
    }
    if (stream->next >= usable_end(stream) && !refill(stream)) {
        set_limit(stream, usable_end(stream));
        return FILE_EOF;
    }
    uint8_t* end = usable_end(stream);
    const int byte = *stream->next++;
    stream->counted = stream->next;
    set_limit(stream, end);
    return byte;
}

int file_flush_and_put(FileStream* stream, int byte) {
    if (!stream->writing) {
        return FILE_EOF;
    }
    count_all_fast_calls(stream);
    const int armed_failure = fault_should_fail(FAULT_FILE_PUT_BYTE);
    if (armed_failure || stream->failed ||
        (stream->next >= stream->buffer + stream->capacity && !flush(stream))) {
        stream->failed = 1;
        set_limit(stream, usable_end(stream));
        return FILE_EOF;
    }
    *stream->next++ = static_cast<uint8_t>(byte);
    stream->counted = stream->next;
    set_limit(stream, usable_end(stream));
    return byte & 0xFF;
}

void file_refresh_fault_limits() {
    for (FileStream* stream = newest_stream; stream != nullptr; stream = stream->older) {
        stream->counted = stream->next;
        if (fault_calls_before_failure(byte_kind(stream)) >= 0) {
            hold_back_everything(stream);
        } else {
            set_limit(stream, usable_end(stream));
        }
    }
}
