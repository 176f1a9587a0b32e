/*
 * Chooses what format an output has and how its stream is opened and ended. An explicit --to wins
 * over the name's extension. A stream from output_stream_open must go to output_stream_finish,
 * which either closes it or discards it; both report failure through errno, so errno has to
 * survive the clean-up.
 */
#include "programs/pcxconv/output_target.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/output_file.h"

using namespace pcximg::dos;

namespace {

struct Extension {
    const char* name;
    OutputFormat format;
};

constexpr Extension EXTENSIONS[] = {{".png", OUTPUT_PNG}, {".pcx", OUTPUT_PCX}, {".dcx", OUTPUT_DCX}};

} // namespace

const char* const OUTPUT_EXTENSIONS = ".png, .pcx or .dcx";

int is_standard_output(const char* name) { return std::strcmp(name, "-") == 0; }

OutputFormat format_of_name(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    // A dot in a folder's name was cut off with the folder, and a leading dot starts a hidden
    // name, not an extension: "a.png/b" and ".png" are both unknown.
    if (dot == nullptr || dot == base) {
        return OUTPUT_UNKNOWN;
    }
    for (const Extension& extension : EXTENSIONS) {
        if (strcasecmp(dot, extension.name) == 0) {
            return extension.format;
        }
    }
    return OUTPUT_UNKNOWN;
}

OutputFormat output_format(const Options* options, const char* output) {
    return options->to != OUTPUT_UNKNOWN ? options->to : format_of_name(output);
}

FileStream* output_stream_open(const char* name, int made_name) {
    if (made_name) {
        return file_open(name, "wb");
    }
    // A negative descriptor means that the name is neither "-" nor a standard stream's own file.
    const int descriptor = is_standard_output(name) ? STDOUT_FILENO : output_standard_descriptor(name);
    if (descriptor >= 0) {
        if (isatty(descriptor)) {
            errno = ENOTTY;
            return nullptr;
        }
        return file_open_descriptor(descriptor);
    }
    return file_open(name, "wd");
}

int output_stream_finish(FileStream* stream, int written) {
    if (!written) {
        // Discarding may change errno, and the caller still needs the error of the failed write.
        const int error = errno;
        file_discard(stream);
        errno = error;
        return 0;
    }
    // The close can fail even when the writes succeeded, so its result decides.
    return file_close(stream) == 0;
}
