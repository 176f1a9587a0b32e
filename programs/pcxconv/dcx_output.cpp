// The pages are written one after another into a file in memory, so that
// their offsets are known before the DCX header goes out: the output may be
// a pipe, which cannot be gone back over.
#include "programs/pcxconv/dcx_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/format/pcx_format.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/input_picture.h"
#include "programs/pcxconv/output_picture.h"
#include "programs/pcxconv/output_target.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t REASON_SPACE = 512;
constexpr size_t COPY_BLOCK = 64 * 1024;

// convert_to_dcx owns the descriptor and the array and releases both. A page's start is not
// stored: it is the end of the page before it, or 0 for the first page.
struct Spool {
    int memory;     // the pages, one after another
    uint32_t* ends; // where each page ends in `memory`
    int32_t pages;
};

int failure(char* message, const char* file, const char* reason) {
    error_message(message, MESSAGE_SIZE, file, reason);
    return 0;
}

// Call it before anything else can change errno. A failure that left errno at 0 is reported as
// EIO, so the line still names an error.
int failure_errno(char* message, const char* file, const char* what) {
    char reason[REASON_SPACE];
    std::snprintf(reason, sizeof reason, "%s: %s", what, std::strerror(errno != 0 ? errno : EIO));
    return failure(message, file, reason);
}

// One page converted and added to the spool.
int spool_page(const Options* options, Spool* spool, const Picture* picture, const char* output, char* message) {
    // `ends` has room for DCX_MAX_PAGES entries, so this test also keeps the store at the end of
    // the function inside the array.
    if (spool->pages == DCX_MAX_PAGES) {
        return failure(message, output, "a DCX file holds at most 1023 pages");
    }
    FileStream* stream = file_open_descriptor(spool->memory);
    if (stream == nullptr) {
        return failure_errno(message, output, "cannot write it");
    }
    const int written = write_picture(options, picture, OUTPUT_PCX, stream, output, message);
    // When write_picture itself failed, the message is left as it stands; only a failure to finish
    // a good write is described here, from errno.
    if (!output_stream_finish(stream, written)) {
        return written ? failure_errno(message, output, "cannot write it") : 0;
    }
    // Measured only after the stream is finished, so that nothing it still held is missed. The
    // pages lie back to back, so the length of the whole spool is where this page ends.
    const off_t end = lseek(spool->memory, 0, SEEK_END);
    if (end < 0 || end > static_cast<off_t>(UINT32_MAX) - PCX_HEADER_SIZE) {
        return failure(message, output, "the DCX file would pass 4 GiB, more than its offsets reach");
    }
    spool->ends[spool->pages++] = static_cast<uint32_t>(end);
    return 1;
}

// Adds the pages of one input in their order and stops at the first that fails. Once the input is
// open, every path leads to input_close, which is why errors set `ok` instead of returning.
int spool_input(const Options* options, Spool* spool, const char* name, const char* output, char* message) {
    InputFile input;
    char reason[REASON_SPACE];
    if (!input_open_streams_too(name, &input, reason, sizeof reason)) {
        return failure(message, input_display_name(name), reason);
    }
    int ok = 1;
    if (names_the_input(output, &input)) {
        ok = failure(message, output, "is the input itself; choose another output");
    } else if (input.kind == INPUT_DCX && input.pages < 1) {
        ok = failure(message, input_display_name(name), "a DCX file without pages");
    }
    for (int32_t page = 0; ok && page < input.pages; ++page) {
        Picture* picture = load_input_picture(&input, page, options->max_pixels, nullptr, reason, sizeof reason);
        if (picture == nullptr) {
            ok = failure(message, input_display_name(name), reason);
            break;
        }
        ok = spool_page(options, spool, picture, output, message);
        picture_free(picture);
    }
    input_close(&input);
    return ok;
}

// Lowest byte first, whatever the machine's own order: 0x12345678 goes out as 78 56 34 12.
void put32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The header (magic, each page's offset, a zero), then the pages.
int write_dcx(const Spool* spool, FileStream* stream) {
    // Four bytes each for the magic, every page's offset and the closing zero: two pages give 4 *
    // (2 + 2) = 16.
    const uint32_t header_size = 4 * (2 + static_cast<uint32_t>(spool->pages));
    uint8_t word[4];
    put32(word, DCX_MAGIC);
    int ok = file_write(word, 1, 4, stream) == 4;
    for (int32_t page = 0; ok && page < spool->pages; ++page) {
        // Offsets count from the start of the DCX file, so the header is added to the place in the
        // spool. With two pages, the first ending at 1000, they are 16 and 1016.
        put32(word, header_size + (page == 0 ? 0 : spool->ends[page - 1]));
        ok = file_write(word, 1, 4, stream) == 4;
    }
    put32(word, 0);
    // Writing the pages left the spool's position at its end; without going back to 0 the copy
    // below would find nothing to read.
    ok = ok && file_write(word, 1, 4, stream) == 4 && lseek(spool->memory, 0, SEEK_SET) == 0;
    auto* block = static_cast<uint8_t*>(heap_alloc(COPY_BLOCK));
    ok = ok && block != nullptr;
    while (ok) {
        const ssize_t got = read(spool->memory, block, COPY_BLOCK);
        // An interrupted read is tried again. Otherwise 0 is the end of the spool and success, and
        // a negative result is a failure.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = file_write(block, 1, static_cast<size_t>(got), stream) == static_cast<size_t>(got);
    }
    heap_free(block);
    return ok;
}

} // namespace

// Works in two phases: every page of every input goes into the spool, and only then is the output
// opened and written. The message is filled by the step that fails, and later steps are skipped.
int convert_to_dcx(const Options* options, char* message) {
    const char* output = options->names[options->name_count - 1];
    Spool spool{-1, nullptr, 0};
    spool.memory = memfd_create("pcxconv-dcx", MFD_CLOEXEC);
    spool.ends = static_cast<uint32_t*>(heap_alloc_zeroed(DCX_MAX_PAGES, sizeof(uint32_t)));
    if (spool.memory < 0 || spool.ends == nullptr) {
        // Either of the two can fail alone, so the one that was obtained is released here.
        if (spool.memory >= 0) {
            close(spool.memory);
        }
        heap_free(spool.ends);
        return failure(message, output, "out of memory");
    }
    int ok = 1;
    for (int i = 0; ok && i + 1 < options->name_count; ++i) {
        ok = spool_input(options, &spool, options->names[i], output, message);
    }
    if (ok) {
        // Cleared so that an error left over from the conversions is not reported as the reason
        // the output failed.
        errno = 0;
        FileStream* stream = output_stream_open(output, 0);
        if (stream == nullptr) {
            ok = failure_errno(message, output, "cannot write it");
        } else {
            const int written = write_dcx(&spool, stream);
            if (!output_stream_finish(stream, written)) {
                ok = failure_errno(message, output, "cannot write it");
            }
        }
    }
    close(spool.memory);
    heap_free(spool.ends);
    return ok;
}
