#include "programs/pcxconv/output_target.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Extension {
    const char* name;
    OutputFormat format;
};

constexpr Extension EXTENSIONS[] = {{".png", OUTPUT_PNG}, {".pcx", OUTPUT_PCX}, {".dcx", OUTPUT_DCX}};

// 1 when `name` is standard output's own file (/dev/stdout, /proc/self/fd/1,
// or the file it was sent to): written through the descriptor, since its
// name may be a link that no file can replace.
int names_standard_output(const char* name) {
    struct stat named;
    struct stat output;
    return stat(name, &named) == 0 && fstat(STDOUT_FILENO, &output) == 0 && named.st_dev == output.st_dev &&
           named.st_ino == output.st_ino;
}

} // namespace

const char* const OUTPUT_EXTENSIONS = ".png, .pcx or .dcx";

int is_standard_output(const char* name) { return std::strcmp(name, "-") == 0; }

OutputFormat format_of_name(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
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
    if (is_standard_output(name) || names_standard_output(name)) {
        if (isatty(STDOUT_FILENO)) {
            errno = ENOTTY;
            return nullptr;
        }
        return file_open_descriptor(STDOUT_FILENO);
    }
    return file_open(name, "wd");
}

int output_stream_finish(FileStream* stream, int written) {
    if (!written) {
        const int error = errno;
        file_discard(stream);
        errno = error;
        return 0;
    }
    return file_close(stream) == 0;
}
