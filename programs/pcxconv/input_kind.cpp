#include "programs/pcxconv/input_kind.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dos/dos_file.h"
#include "pcximg/format/pcx_format.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t SNIFF_SIZE = 8;
constexpr uint8_t PNG_SIGNATURE[SNIFF_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t HIGHEST_PCX_VERSION = PCX_VERSION_3_0;

// A PCX header's first bytes: the marker, a version and an encoding; other
// formats rarely start so. An unknown version or encoding, which the reader
// takes as other tools do, counts when the bits per pixel are a PCX file's,
// so that a text starting with a line feed is not taken for one. The
// layout is left to the reader, which says what is wrong with it.
int looks_like_pcx(const uint8_t* bytes) {
    if (bytes[0] != PCX_MANUFACTURER) {
        return 0;
    }
    if (bytes[1] <= HIGHEST_PCX_VERSION && bytes[1] != 1 &&
        (bytes[2] == PCX_ENCODING_RLE || bytes[2] == PCX_ENCODING_NONE)) {
        return 1;
    }
    return bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 4 || bytes[3] == 8;
}

uint32_t get32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

InputKind input_kind(const char* path) {
    errno = 0;
    FileStream* stream = file_open(path, "rb");
    if (stream == nullptr) {
        // The file layer opens no folder, and says nothing of it.
        struct stat status;
        if (errno == 0 && stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
            errno = EISDIR;
        }
        return INPUT_UNREADABLE;
    }
    uint8_t bytes[SNIFF_SIZE] = {};
    errno = 0;
    const size_t got = file_read(bytes, 1, SNIFF_SIZE, stream);
    const int error = errno;
    file_close(stream);
    if (got < SNIFF_SIZE && error != 0) {
        errno = error;
        return INPUT_UNREADABLE;
    }
    if (got >= 4 && get32(bytes) == DCX_MAGIC) {
        return INPUT_DCX;
    }
    if (got >= 3 && looks_like_pcx(bytes)) {
        return INPUT_PCX;
    }
    if (got == SNIFF_SIZE && std::memcmp(bytes, PNG_SIGNATURE, SNIFF_SIZE) == 0) {
        return INPUT_PNG;
    }
    return INPUT_OTHER;
}
