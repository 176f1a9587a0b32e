// TGA (Truevision Targa), read by the kit in the manner of its PCX reader:
// colour-mapped, true-colour and grey pictures (types 1, 2 and 3), stored
// or run-length coded (9, 10, 11), with packets that run on across rows;
// 8, 15, 16, 24 and 32 bits; either origin. 32-bit pixels, 32-bit palette
// entries and 16-bit grey keep their alpha, as Pillow reads them; 15- and
// 16-bit colours are RGB.
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/readers.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t HEADER_SIZE = 18;
constexpr int RUN_FLAG = 0x80;
constexpr int ORIGIN_TOP = 0x20;
constexpr int ORIGIN_RIGHT = 0x10;
constexpr int INTERLEAVING = 0xC0;

// RUN_CODED is a bit joined to one of the other three: type byte 10 is TRUE_COLOUR + RUN_CODED,
// which parse_header splits into type 2 and run_coded 1.
enum ImageType { MAPPED = 1, TRUE_COLOUR = 2, GREY = 3, RUN_CODED = 8 };

struct TgaLayout {
    int id_length;
    int has_map;
    int type; // MAPPED, TRUE_COLOUR or GREY
    int run_coded;
    int map_first;
    int map_length;
    int map_bits;
    int32_t width;
    int32_t height;
    int bits;
    int descriptor;
};

void parse_header(const uint8_t* header, TgaLayout* layout) {
    layout->id_length = header[0];
    layout->has_map = header[1];
    layout->type = header[2] & ~RUN_CODED;
    layout->run_coded = (header[2] & RUN_CODED) != 0;
    layout->map_first = get_le16(header + 3);
    layout->map_length = get_le16(header + 5);
    layout->map_bits = header[7];
    layout->width = get_le16(header + 12);
    layout->height = get_le16(header + 14);
    layout->bits = header[16];
    layout->descriptor = header[17];
}

// Keeps a pixel, and a palette entry of a MAPPED picture, within 4 stored bytes, the room that
// read_pixels and read_map give one. For the other types map_bits is not tested here, since their
// palette is only skipped.
int bits_fit_type(const TgaLayout* layout) {
    const int map_ok =
        layout->map_bits == 15 || layout->map_bits == 16 || layout->map_bits == 24 || layout->map_bits == 32;
    switch (layout->type) {
    case MAPPED: return layout->has_map == 1 && map_ok && (layout->bits == 8 || layout->bits == 16);
    case TRUE_COLOUR: return layout->bits == 15 || layout->bits == 16 || layout->bits == 24 || layout->bits == 32;
    case GREY: return layout->bits == 8 || layout->bits == 16;
    default: return 0;
    }
}

int layout_is_known(const TgaLayout* layout) {
    // Interleaved rows are refused because read_pixels takes the rows one after another. An empty
    // palette passes even for a MAPPED picture, whose pixels then all come out black.
    return (layout->has_map == 0 || layout->has_map == 1) && (layout->descriptor & INTERLEAVING) == 0 &&
           (layout->has_map == 0 || layout->map_length == 0 || layout->map_bits != 0) && bits_fit_type(layout);
}

// How the stored pixels become colours.
struct Pixels {
    int bytes; // stored bytes of one pixel
    int type;
    int bits;
    PixelFormat format;
    int map_first;
    int map_length;
    uint8_t* map; // map_length RGBA entries (MAPPED only); owned
};

// As Pillow scales them (rounding down).
uint8_t five_bits(int value) { return static_cast<uint8_t>(value * 255 / 31); }

// A stored colour of 15, 16, 24 or 32 bits as RGBA.
void colour_of(const uint8_t* stored, int bits, uint8_t* rgba) {
    if (bits <= 16) {
        // The two bytes hold red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; bit 15 is
        // ignored. So 0x4000 has red 16, which five_bits turns into 4080 / 31 = 131.
        const int value = get_le16(stored);
        rgba[0] = five_bits((value >> 10) & 0x1F);
        rgba[1] = five_bits((value >> 5) & 0x1F);
        rgba[2] = five_bits(value & 0x1F);
        rgba[3] = 255;
        return;
    }
    rgba[0] = stored[2];
    rgba[1] = stored[1];
    rgba[2] = stored[0];
    rgba[3] = bits == 32 ? stored[3] : 255;
}

void put_pixel(const Pixels* pixels, const uint8_t* stored, uint8_t* out) {
    uint8_t rgba[4] = {0, 0, 0, 255};
    switch (pixels->type) {
    case MAPPED: {
        // The palette may start at a later number than 0: with map_first 16, a stored 18 picks
        // entry 2, while a stored 15 gives -1 and stays opaque black.
        const int index = (pixels->bits == 8 ? stored[0] : get_le16(stored)) - pixels->map_first;
        if (index >= 0 && index < pixels->map_length) {
            std::memcpy(rgba, pixels->map + 4 * static_cast<size_t>(index), 4);
        }
        break;
    }
    case GREY:
        rgba[0] = rgba[1] = rgba[2] = stored[0];
        rgba[3] = pixels->bits == 16 ? stored[1] : 255;
        break;
    default: colour_of(stored, pixels->bits, rgba); break;
    }
    std::memcpy(out, rgba, static_cast<size_t>(pixel_bytes(pixels->format)));
}

int refuse(char* reason, const char* words) {
    std::snprintf(reason, REASON_SIZE, "damaged TGA file: %s", words);
    return 0;
}

// The colour map: kept for a colour-mapped picture, passed over otherwise.
int read_map(ByteSource* source, const TgaLayout* layout, Pixels* pixels, char* reason) {
    const int entry_bytes = (layout->map_bits + 7) / 8;
    const long long size = layout->has_map ? static_cast<long long>(layout->map_length) * entry_bytes : 0;
    // The pixels follow the palette, so even an unused one must be passed over to reach them.
    if (layout->type != MAPPED) {
        return source_skip(source, size) ? 1 : refuse(reason, "the file ends early");
    }
    // One spare entry keeps the request above zero bytes when map_length is 0. If a later read
    // fails, the block stays in pixels->map for tga_read to free.
    pixels->map = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(layout->map_length) + 1, 4));
    if (pixels->map == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    int has_alpha = 0;
    for (int i = 0; i < layout->map_length; ++i) {
        uint8_t stored[4];
        if (!source_read(source, stored, static_cast<size_t>(entry_bytes))) {
            return refuse(reason, "the file ends early");
        }
        colour_of(stored, layout->map_bits, pixels->map + 4 * static_cast<size_t>(i));
        // The depth is the same for the whole palette, so one 32-bit entry settles it; an empty
        // palette leaves the picture RGB.
        has_alpha |= layout->map_bits == 32;
    }
    pixels->format = has_alpha ? PixelFormat::RGBA : PixelFormat::RGB;
    return 1;
}

// Fills `pixels` and moves the source from the end of the header, past the id field and the
// palette, to the first pixel. It must run before read_pixels, which reads from wherever the
// source stands.
int make_pixels(ByteSource* source, const TgaLayout* layout, Pixels* pixels, char* reason) {
    pixels->bytes = (layout->bits + 7) / 8;
    pixels->type = layout->type;
    pixels->bits = layout->bits;
    pixels->map_first = layout->map_first;
    pixels->map_length = layout->map_length;
    const int alpha =
        (layout->type == TRUE_COLOUR && layout->bits == 32) || (layout->type == GREY && layout->bits == 16);
    pixels->format = alpha ? PixelFormat::RGBA : PixelFormat::RGB;
    return source_skip(source, layout->id_length) ? read_map(source, layout, pixels, reason)
                                                  : refuse(reason, "the file ends early");
}

// Every pixel in stored order (rows one after another), stored or run-length coded.
int read_pixels(ByteSource* source, const TgaLayout* layout, const Pixels* pixels, Picture* picture) {
    const size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    const size_t size = static_cast<size_t>(pixel_bytes(pixels->format));
    uint8_t stored[4] = {};
    const auto bytes = static_cast<size_t>(pixels->bytes);
    size_t at = 0;
    while (at < count) {
        // A packet is `literal` pixels read from the file, each written `repeat` times. Packet
        // byte 0x82 has the flag and length 3, so one pixel is read and written 3 times; 0x02
        // reads 3 pixels and writes each once. A picture without run-length coding counts as one
        // literal packet of `count` pixels.
        size_t repeat = 1;
        size_t literal = 1;
        if (layout->run_coded) {
            const int packet = source_get_byte(source);
            if (packet < 0) {
                return 0;
            }
            // The low seven bits hold the length less one, so a packet covers 1 to 128 pixels.
            const size_t length = static_cast<size_t>(packet & ~RUN_FLAG) + 1;
            repeat = (packet & RUN_FLAG) != 0 ? length : 1;
            literal = (packet & RUN_FLAG) != 0 ? 1 : length;
        } else {
            literal = count;
        }
        for (size_t i = 0; i < literal && at < count; ++i) {
            if (!source_read(source, stored, bytes)) {
                return 0;
            }
            // Both loops test `at` too, so a last packet longer than the room left is cut off at
            // the last pixel and not written beyond it.
            for (size_t r = 0; r < repeat && at < count; ++r, ++at) {
                put_pixel(pixels, stored, picture->pixels + at * size);
            }
        }
    }
    return 1;
}

// Stored order to the picture's: rows from the top, pixels from the left.
int orient(const TgaLayout* layout, Picture* picture) {
    const size_t size = static_cast<size_t>(pixel_bytes(picture->format));
    const size_t row_bytes = static_cast<size_t>(picture->width) * size;
    // Mirrors each row in place by swapping pixels from both ends; the middle pixel of an odd
    // width stays. The width must be at least 1, or `right` would wrap round.
    if ((layout->descriptor & ORIGIN_RIGHT) != 0) {
        for (int32_t y = 0; y < picture->height; ++y) {
            uint8_t* row = picture_row(picture, y);
            for (size_t left = 0, right = static_cast<size_t>(picture->width) - 1; left < right; ++left, --right) {
                uint8_t pixel[4];
                std::memcpy(pixel, row + left * size, size);
                std::memcpy(row + left * size, row + right * size, size);
                std::memcpy(row + right * size, pixel, size);
            }
        }
    }
    if ((layout->descriptor & ORIGIN_TOP) != 0) {
        return 1;
    }
    auto* spare = static_cast<uint8_t*>(heap_alloc(row_bytes));
    if (spare == nullptr) {
        return 0;
    }
    // With 5 rows, 0 and 4 swap, then 1 and 3, and row 2 stays.
    for (int32_t top = 0, bottom = picture->height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(spare, picture_row(picture, top), row_bytes);
        std::memcpy(picture_row(picture, top), picture_row(picture, bottom), row_bytes);
        std::memcpy(picture_row(picture, bottom), spare, row_bytes);
    }
    heap_free(spare);
    return 1;
}

// The picture once the header and colour map are read: null and the reason
// when the file cannot hold `least` more bytes or ends before its last pixel.
Picture* read_picture(ByteSource* source, const TgaLayout* layout, const Pixels* pixels, long long least,
                      char* reason) {
    // Asked before picture_create, so that a short file stating a large size is refused before
    // memory is taken for its pixels.
    if (!source_may_hold(source, least)) {
        refuse(reason, "the file ends early");
        return nullptr;
    }
    Picture* picture = picture_create(layout->width, layout->height, pixels->format);
    if (picture == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return nullptr;
    }
    if (!read_pixels(source, layout, pixels, picture)) {
        refuse(reason, "the file ends early");
        picture_free(picture);
        return nullptr;
    }
    if (!orient(layout, picture)) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        picture_free(picture);
        return nullptr;
    }
    return picture;
}

int read_layout(ByteSource* source, TgaLayout* layout, char* reason) {
    uint8_t header[HEADER_SIZE];
    if (!source_read(source, header, HEADER_SIZE)) {
        return refuse(reason, "the file ends early");
    }
    parse_header(header, layout);
    if (!layout_is_known(layout)) {
        return refuse(reason, "a layout pcxconv does not read");
    }
    return 1;
}

} // namespace

int tga_header_is_plausible(const uint8_t* header, size_t size) {
    // The size is tested first, so that no byte beyond `size` is read. A side of 0, which
    // read_layout lets pass, is refused further down.
    if (size < HEADER_SIZE || (header[2] & ~(RUN_CODED | 3)) != 0) {
        return 0;
    }
    TgaLayout layout{};
    parse_header(header, &layout);
    return layout_is_known(&layout) && layout.width > 0 && layout.height > 0;
}

int tga_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    TgaLayout layout{};
    if (!read_layout(source, &layout, reason)) {
        return 0;
    }
    *width = layout.width;
    *height = layout.height;
    return 1;
}

Picture* tga_read(ByteSource* source, const PictureLimits* limits, char* reason) {
    TgaLayout layout{};
    // The limits are tested once the header is accepted, and before the palette or the picture
    // takes memory.
    if (!read_layout(source, &layout, reason) || !picture_fits(limits, layout.width, layout.height, reason)) {
        return nullptr;
    }
    Pixels pixels{};
    // Stored pixels take a known number of bytes: 640 x 480 at 24 bits makes 921600. The header
    // does not tell how long run-length coded data is, so 0 is asked for it.
    const long long least =
        layout.run_coded ? 0 : static_cast<long long>(layout.width) * layout.height * ((layout.bits + 7) / 8);
    Picture* picture = nullptr;
    if (make_pixels(source, &layout, &pixels, reason)) {
        picture = read_picture(source, &layout, &pixels, least, reason);
    }
    // Reached on success and failure alike, since read_map may fail after it has taken the
    // palette. The finished picture holds colours, not indexes, and needs the palette no more.
    heap_free(pixels.map);
    return picture;
}
