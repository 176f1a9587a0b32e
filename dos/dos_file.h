// Buffered binary file streams of the DOS runtime, as the C library's FILE
// streams behave: open "rb" or "wb", seek from the start or the end, read and
// write items, get and put single bytes, close, delete a file.
//
// Output is buffered: a write failure may show only at a later put, at a
// later block write, or when the stream is closed, so the result of
// file_close counts.
//
// A file opened "wb" replaces its name in one step (dos/output_file): the
// bytes go to a temporary beside it, and file_close gives it the name only
// when every write and the close succeeded. A stream that failed, and one
// given to file_discard, leaves the name as it was.
//
// A stream may also stand on memory: it reads a caller's block of bytes, or
// writes into a block that grows through the kit's heap and is handed to the
// caller at the close. The reader and the encoder cannot tell the kinds
// apart, so bytes decode from memory exactly as from a file.
//
// The byte operations are inline and touch only the stream's buffer until it
// is empty (reading) or full (writing), as cheap as getc_unlocked and
// putc_unlocked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcximg::dos {

inline constexpr int FILE_EOF = -1;
inline constexpr int FILE_SEEK_START = 0;
inline constexpr int FILE_SEEK_END = 2;

struct OutputFile;

struct FileStream {
    uint8_t* next;  // next byte to read, or next free byte of the output buffer
    uint8_t* limit; // how far the inline byte operations may go (at most end)
    // The rest belongs to dos_file.cpp.
    uint8_t* buffer;
    uint8_t* end; // reading: end of the bytes read; writing: end of the buffer
    int descriptor;
    int writing;
    int failed;                // a read or write error has been seen
    int error;                 // errno of the first error, given back by file_close
    int at_end;                // reading reached the end of the file
    long long buffer_position; // file position of buffer[0]
    OutputFile* output;        // writing: the temporary and the name it replaces
    int in_memory;             // the buffer is all there is: a caller's bytes, or a growing heap block
};

// Opens `name` with mode "rb" (existing file, reading) or "wb" (writing a
// new file that replaces `name` at the close). "wb" refuses, without opening
// it, a name that exists and is not a regular file: a link, a FIFO, a
// device, a folder. "wd" is "wb" for a name the user gave: an existing
// device or FIFO (also through a link) is written in place, never replaced
// (OUTPUT_DEVICES_IN_PLACE). Null on failure, with errno set.
[[nodiscard]] FileStream* file_open(const char* name, const char* mode);
// A writing stream on a duplicate of an open descriptor (standard output,
// a file in memory), written where it stands; file_close closes the
// duplicate. Null on failure, with errno set.
[[nodiscard]] FileStream* file_open_descriptor(int descriptor);
// A reading stream on the `size` bytes at `bytes`, which stay the caller's
// and must outlive the stream unchanged: they are its buffer, so it never
// refills and ends behind them. It seeks within them as a file would (a
// position past the end reads as the end). Null on failure, with errno set.
[[nodiscard]] FileStream* file_open_memory(const void* bytes, size_t size);
// A writing stream into memory, from an empty block that grows through the
// kit's heap (dos/dos_heap.h) as bytes are put; a growth that fails is a
// write error. It cannot seek. The bytes go to the caller with
// file_close_memory_output. Null on failure, with errno set.
[[nodiscard]] FileStream* file_open_memory_output();
// Closes a stream of file_open_memory_output and hands over what was
// written: a block of the kit's heap (freed with heap_free) holding *size
// bytes. Null, with errno set, when a write or the close failed; the stream
// is gone either way.
[[nodiscard]] uint8_t* file_close_memory_output(FileStream* stream, size_t* size);
// Flushes (writing), closes and frees the stream; a writing stream then
// takes its name. 0, or FILE_EOF with errno set when a write, the flush or
// the close failed (the name then keeps what it held); the stream is gone
// either way. What a memory stream held goes with it.
int file_close(FileStream* stream);
// Closes and frees the stream without giving a written file its name: the
// name keeps what it held and no temporary remains. 0.
int file_discard(FileStream* stream);
// Moves to offset from FILE_SEEK_START or FILE_SEEK_END. 0, or -1 on failure,
// including a position before the start of the file.
int file_seek(FileStream* stream, long long offset, int origin);
// Reads up to count items of size bytes; returns the number of whole items.
size_t file_read(void* items, size_t size, size_t count, FileStream* stream);
// Writes count items of size bytes; returns the number of whole items written.
size_t file_write(const void* items, size_t size, size_t count, FileStream* stream);
// Deletes a file. 0, or -1 on failure.
int file_remove(const char* name);

// Bytes that the byte operations can take from (reading) or put into
// (writing) the buffer before they reach the slow path. A decoder may work
// on stream->next directly within this many bytes: that is exactly what the
// same number of file_get_byte calls would do.
inline long long file_buffered(const FileStream* stream) { return stream->limit - stream->next; }

// Slow paths of the byte operations.
int file_refill_and_get(FileStream* stream);
int file_flush_and_put(FileStream* stream, int byte);

// The next byte as 0-255, or FILE_EOF at the end of the file or on an error.
inline int file_get_byte(FileStream* stream) {
    if (stream->next < stream->limit) {
        return *stream->next++;
    }
    return file_refill_and_get(stream);
}

// Puts one byte; returns it as 0-255, or FILE_EOF on failure, so a byte FFh
// is never mistaken for a failure.
inline int file_put_byte(FileStream* stream, int byte) {
    if (stream->next < stream->limit) {
        *stream->next++ = static_cast<uint8_t>(byte);
        return byte & 0xFF;
    }
    return file_flush_and_put(stream, byte);
}

} // namespace pcximg::dos
