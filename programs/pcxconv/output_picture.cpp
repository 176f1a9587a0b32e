/*
 * Writes one picture to an output and turns any failure into a message. save_picture opens the
 * stream, lets write_picture fill it, and then closes or discards it by the result; write_picture
 * takes one path with --mode and another without. A failed write that leaves the message empty
 * gave no reason of its own, and errno then supplies it, which is why both are cleared before the
 * writing starts.
 */
#include "programs/pcxconv/output_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcximg/convert/mode_conversion.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/output_target.h"
#include "programs/pcxconv/palette_setup.h"
#include "programs/pcxconv/png_view.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t REASON_SPACE = 512;

// Returns 0 so that a caller can report and fail in one statement.
int failure(char* message, const char* output, const char* reason) {
    error_message(message, MESSAGE_SIZE, output, reason);
    return 0;
}

int write_failure(char* message, const char* output, int error) {
    char reason[REASON_SPACE];
    // ENOTTY is how output_stream_open marks a refused terminal; 0 means that no system error was
    // recorded.
    std::snprintf(reason, sizeof reason, "cannot write it: %s",
                  error == ENOTTY ? "standard output is a terminal"
                  : error != 0    ? std::strerror(error)
                                  : "write failed");
    return failure(message, output, reason);
}

// The mode's file, or the screen it shows, written.
int write_for_mode(const Options* options, const Picture* picture, OutputFormat format, FileStream* stream,
                   const char* output, char* message) {
    Picture* indexed = nullptr;
    Picture* screen = nullptr;
    PcxWriteLayout layout{};
    // The screen is asked for only when a PNG will show it. The indexed picture is made in both
    // cases, as the palette for --palette-out comes from it.
    if (!convert_for_mode(picture, &options->conversion, &indexed, &layout, format == OUTPUT_PNG ? &screen : nullptr)) {
        return failure(message, output, "the conversion for the video mode failed");
    }
    errno = 0;
    message[0] = '\0';
    int written = format == OUTPUT_PNG ? write_png_view(options, screen, stream, output, message)
                                       : picture_write_pcx(indexed, &layout, stream);
    // Kept now, because writing the palette and freeing the pictures may change errno before it is
    // reported.
    const int error = errno;
    // Tried only after the picture was written. A failure here makes the whole output fail, so
    // save_picture discards the stream, and the palette's own message stands.
    if (written && !write_chosen_palette(options, indexed, message)) {
        written = 0;
    }
    picture_free(indexed);
    picture_free(screen);
    if (!written && message[0] == '\0') {
        return write_failure(message, output, error);
    }
    return written;
}

} // namespace

int write_picture(const Options* options, const Picture* picture, OutputFormat format, FileStream* stream,
                  const char* output, char* message) {
    if (options->for_mode) {
        return write_for_mode(options, picture, format, stream, output, message);
    }
    message[0] = '\0';
    errno = 0;
    int written = 0;
    if (format == OUTPUT_PNG) {
        written = write_png_view(options, picture, stream, output, message);
    } else if (picture->width > PCX_LARGEST_SIDE || picture->height > PCX_LARGEST_SIDE) {
        // Refused before a byte is written; the PNG path does not have this limit.
        return failure(message, output, "the picture is larger than a PCX file holds (32766 x 32766 pixels)");
    } else {
        written = picture_write_pcx_lossless(picture, stream);
    }
    if (!written && message[0] == '\0') {
        return write_failure(message, output, errno);
    }
    return written;
}

int save_picture(const Options* options, const Picture* picture, OutputFormat format, const char* output,
                 char* message) {
    // Its own message goes after the warnings `message` may hold already.
    char own[MESSAGE_SIZE];
    errno = 0;
    int saved = 0;
    // With an output folder the name was made by the batch, not typed by the user, and the stream
    // is opened by stricter rules.
    FileStream* stream = output_stream_open(output, options->output_folder != nullptr);
    if (stream == nullptr) {
        write_failure(own, output, errno);
    } else {
        const int written = write_picture(options, picture, format, stream, output, own);
        saved = output_stream_finish(stream, written);
        // When the write itself failed, `own` already holds its message; a close that fails after
        // a good write has only errno to tell why.
        if (written && !saved) {
            write_failure(own, output, errno);
        }
    }
    if (!saved) {
        // `message` must arrive as a terminated string in a buffer of MESSAGE_SIZE bytes; what
        // does not fit after the warnings is cut off.
        const size_t used = std::strlen(message);
        std::snprintf(message + used, MESSAGE_SIZE - used, "%s", own);
    }
    return saved;
}
