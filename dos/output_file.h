// Output files replaced in one step: the bytes go to a temporary file in the
// destination's own folder, which takes the destination's name only once
// every byte is written and the file is closed without error. Whatever ends
// the program, the name holds the earlier file or the whole new one, and two
// programs writing the same name at once leave one of their files whole.
//
// The temporary has no name where the file system allows it (O_TMPFILE; a
// name is linked to it only at the commit), else a short one (".pcximg-"
// and six random characters, within every file system's name limit),
// created exclusively and never through a link. A signal that ends the
// program removes a named temporary first (dos/exit_guard). There is no
// fsync: the promise is against the program dying, not the machine.
//
// A replaced file keeps the earlier file's permission bits (and, where the
// system allows, its owner); an earlier file the program may not write is
// not replaced.
#pragma once

namespace pcximg::dos {

// What an existing destination that is not a regular file gets.
enum OutputPolicy {
    // Refused without being opened (a link, a FIFO, a device, a folder):
    // for a fixed name that nobody chose for this run.
    OUTPUT_REGULAR_ONLY,
    // A device or FIFO, also through a link (/dev/stdout), is opened and
    // written as it is, never replaced (a FIFO that no reader opens within
    // five seconds fails the open with ENXIO); a link to the file of the
    // program's standard output or error (/dev/stdout sent to a file) is
    // written through that descriptor; a folder is refused; anything else,
    // including a link to another regular file, is replaced under the name
    // given.
    OUTPUT_DEVICES_IN_PLACE,
};

struct OutputFile;

// Starts writing `name`. Null on failure, with errno set (EEXIST for a name
// refused by OUTPUT_REGULAR_ONLY, EISDIR for a folder).
OutputFile* output_open(const char* name, OutputPolicy policy);
// The descriptor to write to; it belongs to the output file.
int output_descriptor(const OutputFile* file);
// STDOUT_FILENO or STDERR_FILENO when `name` is, through links, the file of
// the program's standard output or error (/dev/stdout, /proc/self/fd/2, or
// the file either was sent to); else -1.
int output_standard_descriptor(const char* name);
// Closes the descriptor and, when that succeeded, gives the file its name.
// 1, or 0 with errno set (the temporary is then gone and the name keeps what
// it held). The record is freed either way.
int output_commit(OutputFile* file);
// Closes the descriptor and removes the temporary: the name keeps what it
// held (a device written in place keeps what it was sent). The record is freed.
void output_discard(OutputFile* file);

// For tests: 0 makes every temporary a named one, as on a file system
// without unnamed files; 1 (the default) uses unnamed ones where possible.
void output_allow_unnamed(int allowed);

} // namespace pcximg::dos
