/*
 * Maps each failure reason to a fixed English phrase, and separately derives a reason from errno;
 * the phrases are string literals, so a caller may keep the pointer and must not free it.
 */
#include "pcximg/format/status.h"

#include <cerrno>

namespace pcximg {

const char* status_text(Status status) {
    // Without a default label, a compiler that checks switches over enums can report an enumerator
    // added without a text.
    switch (status) {
    case Status::OK: return "no failure";
    case Status::CANNOT_OPEN: return "cannot be opened";
    case Status::NOT_PCX: return "not a PCX picture (its header is damaged)";
    case Status::UNKNOWN_LAYOUT: return "a PCX layout of bits per pixel and planes the kit does not read";
    case Status::BAD_GEOMETRY: return "damaged PCX header (an empty picture window, or lines too short for it)";
    case Status::CUT_SHORT: return "cut short or unreadable before the last scan line";
    case Status::NO_MEMORY: return "out of memory";
    case Status::NO_SUCH_PAGE: return "no such page";
    case Status::TOO_LARGE: return "more pixels than allowed";
    case Status::UNSUPPORTED_MODE: return "a video mode that cannot be shown or captured";
    case Status::BAD_SIZE: return "a size below one pixel";
    case Status::PAGE_OUTSIDE: return "a video page beyond the adapter's memory";
    case Status::PALETTE_FAILED: return "the adapter's palette could not be set or read";
    case Status::WRITE_FAILED: return "cannot be written whole";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer; it keeps
    // the result non-null.
    return "unknown status";
}

// Errno is read but not cleared, so a stale ENOMEM from an earlier call would also give NO_MEMORY.
Status open_failure_status() { return errno == ENOMEM ? Status::NO_MEMORY : Status::CANNOT_OPEN; }

} // namespace pcximg
