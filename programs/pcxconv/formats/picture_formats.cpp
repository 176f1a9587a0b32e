/*
 * Tells a picture's format from its first bytes and hands the source to the matching reader,
 * either for the size alone or for the whole picture. Detection only peeks, so the reader still
 * starts at the first byte. Fixed signatures are tried first, then the WebP and netpbm patterns,
 * and TGA last. A format that is refused or unknown ends with a message in reason and a result of
 * 0 or null.
 */
#include "programs/pcxconv/formats/picture_formats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_file.h"
#include "programs/pcxconv/formats/readers.h"
#include "programs/pcxconv/png_file.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// size is the number of bytes to compare, without the literal's closing zero. refused is the
// wording for the error message, null where a reader exists.
struct Signature {
    const char* bytes;
    size_t size;
    PictureFormat format;
    const char* refused;
};

constexpr Signature SIGNATURES[] = {
    {"\x89PNG\r\n\x1A\n", 8, FORMAT_PNG, nullptr},
    {"\xFF\xD8\xFF", 3, FORMAT_JPEG, nullptr},
    {"GIF87a", 6, FORMAT_GIF, nullptr},
    {"GIF89a", 6, FORMAT_GIF, nullptr},
    {"BM", 2, FORMAT_BMP, nullptr},
    {"8BPS", 4, FORMAT_REFUSED, "a Photoshop (PSD) picture"},
    {"#?RADIANCE", 10, FORMAT_REFUSED, "a Radiance HDR picture"},
    {"#?RGBE", 6, FORMAT_REFUSED, "a Radiance HDR picture"},
    {"\x53\x80\xF6\x34", 4, FORMAT_REFUSED, "a Softimage PIC picture"},
};

// RIFF is a container shared with other kinds of file, such as WAV, so the form name at byte 8
// decides. Bytes 4 to 7 hold a length that varies and are not compared.
int is_webp(const uint8_t* head, size_t size) {
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// Netpbm's P1-P7 and the float maps Pf and PF, followed by white space.
int is_netpbm(const uint8_t* head, size_t size) {
    // The white space test keeps other data that merely begins with P and a digit, such as "P2P",
    // from being refused as netpbm.
    return size >= 3 && head[0] == 'P' && ((head[1] >= '1' && head[1] <= '7') || head[1] == 'f' || head[1] == 'F') &&
           (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r');
}

} // namespace

PictureFormat picture_format(ByteSource* source, const char** refused) {
    size_t size = 0;
    const uint8_t* head = source_head(source, SOURCE_HEAD_SIZE, &size);
    for (const Signature& signature : SIGNATURES) {
        // The length test comes first so that a file shorter than the signature is not compared
        // past the bytes it has.
        if (size >= signature.size && std::memcmp(head, signature.bytes, signature.size) == 0) {
            *refused = signature.refused;
            return signature.format;
        }
    }
    if (is_webp(head, size)) {
        return FORMAT_WEBP;
    }
    if (is_netpbm(head, size)) {
        *refused = "a netpbm (PNM) picture";
        return FORMAT_REFUSED;
    }
    // TGA has no signature at its start, so its header can only be judged plausible. Testing it
    // last keeps it from claiming a file that carries a firm mark.
    return tga_header_is_plausible(head, size) ? FORMAT_TGA : FORMAT_UNKNOWN;
}

int read_picture_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    const char* refused = nullptr;
    switch (picture_format(source, &refused)) {
    case FORMAT_PNG: return png_read_size(source, width, height, reason);
    case FORMAT_JPEG: return jpeg_read_size(source, width, height, reason);
    case FORMAT_GIF: return gif_read_size(source, width, height, reason);
    case FORMAT_WEBP: return webp_read_size(source, width, height, reason);
    case FORMAT_BMP: return bmp_read_size(source, width, height, reason);
    case FORMAT_TGA: return tga_read_size(source, width, height, reason);
    // refused is not null here: picture_format sets it on both paths that return FORMAT_REFUSED.
    case FORMAT_REFUSED: std::snprintf(reason, REASON_SIZE, "%s, which pcxconv does not read", refused); return 0;
    case FORMAT_UNKNOWN: break;
    }
    std::snprintf(reason, REASON_SIZE, "not a picture pcxconv reads");
    return 0;
}

Picture* read_picture(ByteSource* source, const PictureLimits* limits, char* reason) {
    const char* refused = nullptr;
    switch (picture_format(source, &refused)) {
    case FORMAT_PNG: return png_read(source, limits, reason);
    case FORMAT_JPEG: return jpeg_read(source, limits, reason);
    case FORMAT_GIF: return gif_read(source, limits, reason);
    case FORMAT_WEBP: return webp_read(source, limits, reason);
    case FORMAT_BMP: return bmp_read(source, limits, reason);
    case FORMAT_TGA: return tga_read(source, limits, reason);
    case FORMAT_REFUSED: std::snprintf(reason, REASON_SIZE, "%s, which pcxconv does not read", refused); return nullptr;
    case FORMAT_UNKNOWN: break;
    }
    std::snprintf(reason, REASON_SIZE, "not a picture pcxconv reads");
    return nullptr;
}

Picture* load_picture_file(const char* path, const PictureLimits* limits, char* reason) {
    // Cleared so that an error left by an earlier call is not reported as the reason the open
    // failed. If the open sets none, EIO stands in.
    errno = 0;
    FileStream* stream = file_open(path, "rb");
    if (stream == nullptr) {
        std::snprintf(reason, REASON_SIZE, "%s", std::strerror(errno != 0 ? errno : EIO));
        return nullptr;
    }
    ByteSource source = source_from_stream(stream);
    Picture* picture = read_picture(&source, limits, reason);
    // The source does not own the stream, so it is closed here whether or not a picture was read.
    file_close(stream);
    return picture;
}
