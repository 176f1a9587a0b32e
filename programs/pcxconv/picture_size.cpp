#include "programs/pcxconv/picture_size.h"

#include <cstdint>
#include <cstring>

#include "dos/dos_file.h"
#include "pcximg/pcx_format.h"

namespace {

constexpr size_t HEAD_SIZE = 64;
constexpr long long BYTES_PER_PIXEL = 8; // a reader's RGBA copy and the picture's
constexpr long long FIXED_BYTES = 16LL << 20;
constexpr int MOST_JPEG_SEGMENTS = 1000;

uint32_t big16(const uint8_t* b) { return static_cast<uint32_t>(b[0]) << 8 | b[1]; }
uint32_t big32(const uint8_t* b) { return big16(b) << 16 | big16(b + 2); }
uint32_t little16(const uint8_t* b) { return static_cast<uint32_t>(b[1]) << 8 | b[0]; }
uint32_t little32(const uint8_t* b) { return little16(b + 2) << 16 | little16(b); }

long long area(long long width, long long height) { return width > 0 && height > 0 ? width * height : 0; }

// `size` bytes at `position`; 0 when the file does not hold them.
int read_at(FileStream* stream, long long position, uint8_t* bytes, size_t size) {
    return file_seek(stream, position, FILE_SEEK_START) == 0 && file_read(bytes, 1, size, stream) == size;
}

long long pcx_pixels(FileStream* stream, long long start) {
    uint8_t header[12];
    if (!read_at(stream, start, header, sizeof header) || header[0] != PCX_MANUFACTURER) {
        return 0;
    }
    const auto field = [&](int at) { return static_cast<int16_t>(little16(header + at)); };
    return area(static_cast<long long>(field(8)) - field(4) + 1, static_cast<long long>(field(10)) - field(6) + 1);
}

long long dcx_pixels(FileStream* stream) {
    uint8_t table[4 * DCX_MAX_PAGES];
    if (file_seek(stream, 4, FILE_SEEK_START) != 0) {
        return 0;
    }
    const size_t entries = file_read(table, 4, DCX_MAX_PAGES, stream);
    long long largest = 0;
    for (size_t page = 0; page < entries && little32(table + 4 * page) != 0; ++page) {
        const long long pixels = pcx_pixels(stream, little32(table + 4 * page));
        largest = pixels > largest ? pixels : largest;
    }
    return largest;
}

// The frame header (SOFn) of a JPEG file, found by stepping over segments.
long long jpeg_pixels(FileStream* stream) {
    long long position = 2;
    for (int segment = 0; segment < MOST_JPEG_SEGMENTS; ++segment) {
        uint8_t marker[9];
        if (!read_at(stream, position, marker, sizeof marker) || marker[0] != 0xFF) {
            return 0;
        }
        const int kind = marker[1];
        if (kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC) {
            return area(big16(marker + 7), big16(marker + 5));
        }
        if (kind == 0xDA || kind == 0xD9) {
            return 0;
        }
        position += 2 + big16(marker + 2);
    }
    return 0;
}

// Steps over `count` bytes; 0 when the file ends first.
int skip(FileStream* stream, int count) {
    for (int i = 0; i < count; ++i) {
        if (file_get_byte(stream) == FILE_EOF) {
            return 0;
        }
    }
    return 1;
}

// The larger of the screen and the first image's frame; the blocks before
// the image are stepped over in one pass.
long long gif_pixels(FileStream* stream, const uint8_t* head) {
    const long long screen_width = little16(head + 6);
    const long long screen_height = little16(head + 8);
    const long long colour_table = (head[10] & 0x80) ? 3LL << ((head[10] & 7) + 1) : 0;
    if (file_seek(stream, 13 + colour_table, FILE_SEEK_START) != 0) {
        return 0;
    }
    int introducer = file_get_byte(stream);
    while (introducer == 0x21 && file_get_byte(stream) != FILE_EOF) {
        int length = file_get_byte(stream);
        while (length > 0 && skip(stream, length)) {
            length = file_get_byte(stream);
        }
        introducer = length == 0 ? file_get_byte(stream) : FILE_EOF;
    }
    uint8_t frame[9];
    if (introducer != 0x2C || file_read(frame, 1, sizeof frame, stream) != sizeof frame) {
        return area(screen_width, screen_height);
    }
    const long long width = little16(frame + 4);
    const long long height = little16(frame + 6);
    return area(width > screen_width ? width : screen_width, height > screen_height ? height : screen_height);
}

long long bmp_pixels(const uint8_t* head) {
    if (little32(head + 14) == 12) {
        return area(little16(head + 18), little16(head + 20));
    }
    const auto height = static_cast<int32_t>(little32(head + 22));
    return area(static_cast<int32_t>(little32(head + 18)), height < 0 ? -static_cast<long long>(height) : height);
}

long long webp_pixels(const uint8_t* head) {
    if (std::memcmp(head + 12, "VP8X", 4) == 0) {
        return area((head[24] | head[25] << 8 | head[26] << 16) + 1LL,
                    (head[27] | head[28] << 8 | head[29] << 16) + 1LL);
    }
    if (std::memcmp(head + 12, "VP8L", 4) == 0) {
        const uint32_t bits = little32(head + 21);
        return area((bits & 0x3FFF) + 1LL, ((bits >> 14) & 0x3FFF) + 1LL);
    }
    if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
        return area(little16(head + 26) & 0x3FFF, little16(head + 28) & 0x3FFF);
    }
    return 0;
}

// A TGA file has no signature: its header's fields must make sense.
long long tga_pixels(const uint8_t* head) {
    const int colour_map = head[1];
    const int kind = head[2];
    const int known = kind == 1 || kind == 2 || kind == 3 || kind == 9 || kind == 10 || kind == 11;
    return colour_map <= 1 && known ? area(little16(head + 12), little16(head + 14)) : 0;
}

long long other_pixels(FileStream* stream, const uint8_t* head, size_t got) {
    if (got >= 24 && head[0] == 0x89 && std::memcmp(head + 1, "PNG", 3) == 0) {
        return area(big32(head + 16), big32(head + 20));
    }
    if (got >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
        return jpeg_pixels(stream);
    }
    if (got >= 13 && std::memcmp(head, "GIF8", 4) == 0) {
        return gif_pixels(stream, head);
    }
    if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
        return bmp_pixels(head);
    }
    if (got >= 30 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        return webp_pixels(head);
    }
    return got >= 18 ? tga_pixels(head) : 0;
}

} // namespace

long long picture_pixels(const InputFile* input) {
    FileStream* stream = file_open(input_path(input), "rb");
    if (stream == nullptr) {
        return 0;
    }
    uint8_t head[HEAD_SIZE] = {};
    const size_t got = file_read(head, 1, sizeof head, stream);
    long long pixels = 0;
    switch (input->kind) {
    case INPUT_PCX: pixels = pcx_pixels(stream, 0); break;
    case INPUT_DCX: pixels = dcx_pixels(stream); break;
    default: pixels = other_pixels(stream, head, got); break;
    }
    file_close(stream);
    return pixels;
}

long long conversion_bytes(long long pixels) { return pixels * BYTES_PER_PIXEL + FIXED_BYTES; }
