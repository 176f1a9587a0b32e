// Why a call of the image-file, picture, display or capture paths failed.
// The calls themselves keep returning 1/0 or a null pointer; the reason is
// kept where each header says (the open image record's `status`, a
// LoadReport's `problem`, or an out-parameter).
#pragma once

namespace pcximg {

enum class Status {
    OK,
    CANNOT_OPEN,      // the file could not be opened, or not created for writing
    NOT_PCX,          // no PCX header (DCX: the page's header)
    UNKNOWN_LAYOUT,   // bits per pixel and planes of no known layout
    BAD_GEOMETRY,     // an empty window, or lines too short for its width
    CUT_SHORT,        // the file ends, or a read fails, before the last line
    NO_MEMORY,        // an allocation failed
    NO_SUCH_PAGE,     // DCX: no such page, or no DCX file
    TOO_LARGE,        // more pixels than the caller allows
    UNSUPPORTED_MODE, // a video mode the display and capture have no handler for
    BAD_SIZE,         // a capture of less than one pixel a side
    PAGE_OUTSIDE,     // a video page beyond the adapter's memory
    PALETTE_FAILED,   // the adapter's palette could not be set or read
    WRITE_FAILED,     // a write, or closing the written file, failed (stays last: tests walk up to it)
};

// A short English text for the status, without a full stop; never null.
[[nodiscard]] const char* status_text(Status status);

// Why an open of the file layer (dos/dos_file.h) or of an image record gave
// null, from the errno it left: Status::NO_MEMORY when memory ran out
// (ENOMEM), else CANNOT_OPEN. Ask straight after the call, before errno moves.
[[nodiscard]] Status open_failure_status();

} // namespace pcximg
