// BMP, read by the kit in the manner of its PCX reader: every size from the
// header checked in 64-bit arithmetic before it is used, a file that ends
// before its last pixel refused, and every pixel of the picture written
// from the file. 1, 4 and 8 bits with a palette (run-length coded too), 16
// and 32 bits with or without bit masks, 24 bits; bottom-up and top-down;
// the headers of 12 (OS/2 1.x), 40, 52, 56, 108 and 124 bytes.
#include <bit>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/readers.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr uint32_t CORE_HEADER_SIZE = 12;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t LARGEST_HEADER_SIZE = 124;

// BI_JPEG and BI_PNG are here so that check_layout can name them when it refuses them; no pixels
// are read from either.
enum Compression : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
};

// One colour's place in a 16- or 32-bit pixel. The mask 0x03E0 gives shift 5 and largest 31.
struct Channel {
    uint32_t mask;
    int shift;
    uint32_t largest; // mask >> shift; 0 when the channel is absent
};

// The sizes are 64 bits wide so that negating the height and multiplying by the bits per pixel
// cannot overflow. `height` holds no sign: the direction of the rows is in `top_down`.
struct BmpLayout {
    int64_t width;
    int64_t height;
    int top_down;
    int bits;
    uint32_t compression;
    uint32_t colours_used;
    uint32_t header_size;
    uint32_t pixel_offset;
    uint32_t masks[4]; // red, green, blue, alpha
    int palette_entry_size;
    long long header_end; // where the palette starts
};

// Returns 0 so that a caller can refuse and return in one statement.
int refuse(char* reason, const char* words) {
    std::snprintf(reason, REASON_SIZE, "damaged BMP file: %s", words);
    return 0;
}

int32_t get_signed32(const uint8_t* bytes) { return static_cast<int32_t>(get_le32(bytes)); }

int header_size_is_known(uint32_t size) {
    return size == CORE_HEADER_SIZE || size == INFO_HEADER_SIZE || size == 52 || size == 56 || size == 108 ||
           size == LARGEST_HEADER_SIZE;
}

// The fields of the file header and the bitmap header.
int read_header(ByteSource* source, BmpLayout* layout, char* reason) {
    uint8_t bytes[FILE_HEADER_SIZE + LARGEST_HEADER_SIZE + 16] = {};
    // Only the file header and the size field are read at first, because that size decides how
    // much more belongs to the header.
    if (!source_read(source, bytes, FILE_HEADER_SIZE + 4)) {
        return refuse(reason, "the file ends early");
    }
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        return refuse(reason, "no BMP signature");
    }
    layout->pixel_offset = get_le32(bytes + 10);
    layout->header_size = get_le32(bytes + FILE_HEADER_SIZE);
    // Must come before the next read: it keeps `header_size - 4` from wrapping below zero and the
    // header within `bytes`.
    if (!header_size_is_known(layout->header_size)) {
        std::snprintf(reason, REASON_SIZE, "a BMP header of %u bytes, which pcxconv does not read",
                      layout->header_size);
        return 0;
    }
    uint8_t* header = bytes + FILE_HEADER_SIZE;
    if (!source_read(source, header + 4, layout->header_size - 4)) {
        return refuse(reason, "the file ends early");
    }
    // The 12-byte header has unsigned 16-bit sizes and no fields for compression or colour count.
    // Its `top_down` and `colours_used` keep the zeros that read_layout put there.
    if (layout->header_size == CORE_HEADER_SIZE) {
        layout->width = get_le16(header + 4);
        layout->height = get_le16(header + 6);
        layout->bits = get_le16(header + 10);
        layout->compression = BI_RGB;
        layout->palette_entry_size = 3;
    } else {
        layout->width = get_signed32(header + 4);
        // A negative height means the rows are stored from the top down. Held in 64 bits, even
        // -2147483648 can be negated.
        const int64_t height = get_signed32(header + 8);
        layout->top_down = height < 0;
        layout->height = height < 0 ? -height : height;
        layout->bits = get_le16(header + 14);
        layout->compression = get_le32(header + 16);
        layout->colours_used = get_le32(header + 32);
        layout->palette_entry_size = 4;
    }
    // The masks: in the header from 52 bytes on, else after a 40-byte one.
    const int mask_count = layout->compression == BI_ALPHABITFIELDS ? 4 : 3;
    // The masks that follow a 40-byte header are read to just behind it in `bytes`, where the
    // longer headers have theirs, so the loop below finds both at the same offsets.
    if (layout->header_size == INFO_HEADER_SIZE &&
        (layout->compression == BI_BITFIELDS || layout->compression == BI_ALPHABITFIELDS)) {
        if (!source_read(source, header + INFO_HEADER_SIZE, 4 * static_cast<size_t>(mask_count))) {
            return refuse(reason, "the file ends early");
        }
    }
    for (int i = 0; i < 4; ++i) {
        const uint32_t at = INFO_HEADER_SIZE + 4 * static_cast<uint32_t>(i);
        // A mask is present when the header reaches past its start. Alpha starts at 52, so a
        // header of 52 bytes has none and one of 56 has it. Absent masks become 0.
        const int present = layout->header_size > at || (layout->header_size == INFO_HEADER_SIZE && i < mask_count);
        layout->masks[i] = present ? get_le32(header + at) : 0;
    }
    // Taken after any masks were read, since read_palette measures its room from here.
    layout->header_end = source->position;
    return 1;
}

// What the layout's fields allow: 1, or 0 and the reason.
int check_layout(const BmpLayout* layout, char* reason) {
    // Tested first so that these two get a message of their own, not the general one about an
    // unknown layout.
    if (layout->compression == BI_JPEG || layout->compression == BI_PNG) {
        std::snprintf(reason, REASON_SIZE, "a BMP file holding a %s picture, which pcxconv does not read",
                      layout->compression == BI_JPEG ? "JPEG" : "PNG");
        return 0;
    }
    const int bits = layout->bits;
    int known = 0;
    switch (layout->compression) {
    case BI_RGB: known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; break;
    // Run-length coding is accepted only with its own pixel size and only bottom-up.
    case BI_RLE8: known = bits == 8 && !layout->top_down; break;
    case BI_RLE4: known = bits == 4 && !layout->top_down; break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: known = bits == 16 || bits == 32; break;
    default: break;
    }
    if (!known) {
        std::snprintf(reason, REASON_SIZE, "a BMP layout pcxconv does not read (%d bits, compression %u)", bits,
                      layout->compression);
        return 0;
    }
    // A negative width ends here too; the height was already made positive, so only 0 can fail.
    if (layout->width < 1 || layout->height < 1) {
        return refuse(reason, "an empty picture");
    }
    return 1;
}

// A channel of a bit mask; 0 when the mask's bits are not side by side.
int make_channel(uint32_t mask, Channel* channel) {
    channel->mask = mask;
    // countr_zero gives 32 for an empty mask, and a shift by 32 is undefined for 32-bit values, so
    // an absent channel gets shift 0.
    channel->shift = mask != 0 ? std::countr_zero(mask) : 0;
    channel->largest = mask >> channel->shift;
    // A solid run of ones plus 1 shares no bit with itself: 31 & 32 is 0. A mask of 5 (binary 101)
    // gives 5 & 6 = 4 and is refused.
    return (channel->largest & (channel->largest + 1)) == 0;
}

uint8_t channel_level(const Channel* channel, uint32_t pixel) {
    if (channel->largest == 0) {
        return 0;
    }
    // Rounded down, as Pillow scales them.
    const uint64_t value = (pixel & channel->mask) >> channel->shift;
    // The product needs 64 bits, as a channel may be up to 32 bits wide. A 5-bit value of 31
    // becomes 255, and 16 becomes 16 * 255 / 31 = 131.
    return static_cast<uint8_t>(value * 255 / channel->largest);
}

// How the pixels of one layout become colours.
struct Pixels {
    int bits;
    PixelFormat format;
    uint8_t palette[256 * 3]; // black past the entries the file gives
    Channel channels[4];      // 16 and 32 bits
};

// Chooses the picture's format and, for 16 and 32 bits, the channels. Palette and 24-bit pixels
// stay RGB and leave the channels zeroed.
int make_pixels(const BmpLayout* layout, Pixels* pixels, char* reason) {
    pixels->bits = layout->bits;
    pixels->format = PixelFormat::RGB;
    if (layout->bits != 16 && layout->bits != 32) {
        return 1;
    }
    // Without masks in the file, 16-bit pixels have five bits a colour with red highest, and the
    // top bit is ignored.
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (layout->compression == BI_BITFIELDS || layout->compression == BI_ALPHABITFIELDS) {
        std::memcpy(masks, layout->masks, sizeof masks);
        if (layout->compression == BI_BITFIELDS && layout->header_size < 56) {
            masks[3] = 0;
        }
    } else if (layout->bits == 32) {
        // Without masks in the file, the top byte of a 32-bit pixel is not taken as alpha, so the
        // picture is RGB.
        const uint32_t rgb[4] = {0xFF0000, 0xFF00, 0xFF, 0};
        std::memcpy(masks, rgb, sizeof masks);
    }
    for (int i = 0; i < 4; ++i) {
        if (!make_channel(masks[i], &pixels->channels[i])) {
            return refuse(reason, "a bit mask with gaps");
        }
    }
    // Only a mask for alpha makes the picture RGBA; put_masked and convert_row take the bytes per
    // pixel from this format.
    pixels->format = masks[3] != 0 ? PixelFormat::RGBA : PixelFormat::RGB;
    return 1;
}

// Fills the palette from the source, which must still stand at `header_end`. Layouts of more than
// 8 bits read nothing here; bmp_read skips whatever lies before their pixels.
int read_palette(ByteSource* source, const BmpLayout* layout, Pixels* pixels, char* reason) {
    if (layout->bits > 8) {
        return 1;
    }
    const long long largest = 1LL << layout->bits;
    // A count of 0 means a full palette, and a larger count than the pixel bits can address is cut
    // to that, which keeps the entries within the 256 of `palette`.
    long long entries = layout->colours_used == 0 || layout->colours_used > largest ? largest : layout->colours_used;
    // The palette ends where the pixels start.
    const long long room =
        (static_cast<long long>(layout->pixel_offset) - layout->header_end) / layout->palette_entry_size;
    // With `header_end` 54, pixels at 118 and four-byte entries there is room for (118 - 54) / 4 =
    // 16, so an 8-bit file that declares 256 colours gives 16. A pixel offset before `header_end`
    // gives none.
    if (room < entries) {
        entries = room > 0 ? room : 0;
    }
    for (long long i = 0; i < entries; ++i) {
        uint8_t entry[4];
        if (!source_read(source, entry, static_cast<size_t>(layout->palette_entry_size))) {
            return refuse(reason, "the file ends early");
        }
        // Entries are stored blue, green, red; the fourth byte of a four-byte entry is dropped.
        pixels->palette[3 * i] = entry[2];
        pixels->palette[3 * i + 1] = entry[1];
        pixels->palette[3 * i + 2] = entry[0];
    }
    return 1;
}

void put_index(const Pixels* pixels, int index, uint8_t* out) { std::memcpy(out, pixels->palette + 3 * index, 3); }

// The loop runs over the bytes of the picture's format, so the alpha channel is written only for
// RGBA.
void put_masked(const Pixels* pixels, uint32_t value, uint8_t* out) {
    for (int c = 0; c < pixel_bytes(pixels->format); ++c) {
        out[c] = channel_level(&pixels->channels[c], value);
    }
}

// One stored row of uncompressed pixels as picture pixels.
void convert_row(const Pixels* pixels, const uint8_t* line, int32_t width, uint8_t* row) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t* out = row + static_cast<size_t>(x) * pixel_bytes(pixels->format);
        const size_t at = static_cast<size_t>(x);
        switch (pixels->bits) {
        // The leftmost pixel is in the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 =
        // 5.
        case 1: put_index(pixels, (line[at / 8] >> (7 - at % 8)) & 1, out); break;
        // The left pixel of each pair is in the high four bits.
        case 4: put_index(pixels, (line[at / 2] >> (at % 2 == 0 ? 4 : 0)) & 0xF, out); break;
        case 8: put_index(pixels, line[at], out); break;
        case 16: put_masked(pixels, get_le16(line + 2 * at), out); break;
        case 24:
            out[0] = line[3 * at + 2];
            out[1] = line[3 * at + 1];
            out[2] = line[3 * at];
            break;
        default: put_masked(pixels, get_le32(line + 4 * at), out); break;
        }
    }
}

int32_t picture_line(const BmpLayout* layout, int64_t stored_row) {
    return static_cast<int32_t>(layout->top_down ? stored_row : layout->height - 1 - stored_row);
}

int read_rows(ByteSource* source, const BmpLayout* layout, const Pixels* pixels, Picture* picture, char* reason) {
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and are
    // stored in (120 + 31) / 32 * 4 = 16.
    const int64_t stride = (layout->width * layout->bits + 31) / 32 * 4;
    auto* line = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(stride)));
    if (line == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    int ok = 1;
    for (int64_t y = 0; ok && y < layout->height; ++y) {
        // The whole stride is read, so the padding after the last row must be in the file as well.
        ok = source_read(source, line, static_cast<size_t>(stride));
        if (ok) {
            convert_row(pixels, line, picture->width, picture_row(picture, picture_line(layout, y)));
        }
    }
    heap_free(line);
    return ok ? 1 : refuse(reason, "the file ends early");
}

// Run-length coded values into `values` (width x height, stored row 0 first,
// zero where the codes skip). 1 at the end-of-picture code or past the last
// row; 0 when the file ends first.
int decode_runs(ByteSource* source, const BmpLayout* layout, uint8_t* values) {
    const int nibbles = layout->compression == BI_RLE4;
    int64_t x = 0;
    int64_t y = 0;
    // Values outside the picture are dropped, but x still moves on. A run that is too long is cut
    // at the right edge and does not continue on the next row; only a code changes y.
    const auto put = [&](int value) {
        if (x < layout->width && y < layout->height) {
            values[y * layout->width + x] = static_cast<uint8_t>(value);
        }
        ++x;
    };
    while (y < layout->height) {
        uint8_t pair[2];
        if (!source_read(source, pair, 2)) {
            return 0;
        }
        // A count above zero repeats the second byte. With 4 bits its two halves alternate, high
        // first: 05 2A gives 2, A, 2, A, 2.
        if (pair[0] > 0) {
            for (int i = 0; i < pair[0]; ++i) {
                put(nibbles ? (i % 2 == 0 ? pair[1] >> 4 : pair[1] & 0xF) : pair[1]);
            }
            continue;
        }
        // After a zero count the second byte is a code: 0 ends the row, 1 ends the picture, 2
        // moves the position, and 3 or more is the number of literal values that follow.
        if (pair[1] == 0) {
            x = 0;
            ++y;
        } else if (pair[1] == 1) {
            return 1;
        } else if (pair[1] == 2) {
            uint8_t delta[2];
            if (!source_read(source, delta, 2)) {
                return 0;
            }
            // The bytes are unsigned, so the position moves only right and on to later rows. It
            // may leave the picture, which `put` and the loop's condition allow for.
            x += delta[0];
            y += delta[1];
        } else {
            const int count = pair[1];
            // Literals are padded to an even number of bytes: 5 four-bit values take 3 bytes and
            // one of padding. The longest, 255 values of 8 bits, read 256 bytes and just fill
            // `literal`.
            const int stored = nibbles ? (count + 1) / 2 : count;
            uint8_t literal[256];
            if (!source_read(source, literal, static_cast<size_t>(stored + stored % 2))) {
                return 0;
            }
            for (int i = 0; i < count; ++i) {
                put(nibbles ? (i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0xF) : literal[i]);
            }
        }
    }
    return 1;
}

// Decodes the whole picture to palette indices first, then colours it. Pixels the codes skip keep
// index 0 and get the palette's first colour. Three bytes a pixel is right here because run-length
// layouts have 4 or 8 bits and so an RGB picture.
int read_runs(ByteSource* source, const BmpLayout* layout, const Pixels* pixels, Picture* picture, char* reason) {
    auto* values = static_cast<uint8_t*>(
        heap_alloc_zeroed(static_cast<size_t>(layout->width), static_cast<size_t>(layout->height)));
    if (values == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    const int ok = decode_runs(source, layout, values);
    for (int64_t y = 0; ok && y < layout->height; ++y) {
        uint8_t* row = picture_row(picture, picture_line(layout, y));
        for (int64_t x = 0; x < layout->width; ++x) {
            put_index(pixels, values[y * layout->width + x], row + 3 * x);
        }
    }
    heap_free(values);
    return ok ? 1 : refuse(reason, "the file ends early");
}

// Clears every field first, because read_header leaves those that a short header lacks untouched.
int read_layout(ByteSource* source, BmpLayout* layout, char* reason) {
    *layout = BmpLayout{};
    return read_header(source, layout, reason) && check_layout(layout, reason);
}

} // namespace

// Reads no further than the headers and checks no limit on the size. The width and height are set
// only on success.
int bmp_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    BmpLayout layout;
    if (!read_layout(source, &layout, reason)) {
        return 0;
    }
    *width = layout.width;
    *height = layout.height;
    return 1;
}

// The steps follow the order of the file, as the source is read forwards: headers, palette, a skip
// to the pixels, then the rows. The size is held against the limits before any memory is taken for
// the picture. The caller owns the picture returned.
Picture* bmp_read(ByteSource* source, const PictureLimits* limits, char* reason) {
    BmpLayout layout;
    if (!read_layout(source, &layout, reason) || !picture_fits(limits, layout.width, layout.height, reason)) {
        return nullptr;
    }
    auto* pixels = static_cast<Pixels*>(heap_alloc_zeroed(1, sizeof(Pixels)));
    if (pixels == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return nullptr;
    }
    Picture* picture = nullptr;
    // The length of uncompressed rows is known beforehand, so a file too short for them is refused
    // before the picture is allocated. For run-length data it shows only in decoding.
    const int stored = layout.compression != BI_RLE8 && layout.compression != BI_RLE4;
    const int64_t stride = (layout.width * layout.bits + 31) / 32 * 4;
    if (!make_pixels(&layout, pixels, reason) || !read_palette(source, &layout, pixels, reason)) {
        heap_free(pixels);
        return nullptr;
    }
    // The headers and palette have already been consumed, so an offset before this position cannot
    // be reached. It also keeps the subtraction for the skip from going negative.
    if (source->position > layout.pixel_offset) {
        refuse(reason, "the pixels would start inside the header");
    } else if (!source_skip(source, layout.pixel_offset - source->position) ||
               (stored && !source_may_hold(source, stride * layout.height))) {
        refuse(reason, "the file ends early");
    } else {
        picture =
            picture_create(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height), pixels->format);
        if (picture == nullptr) {
            std::snprintf(reason, REASON_SIZE, "out of memory");
        } else if (!(stored ? read_rows(source, &layout, pixels, picture, reason)
                            : read_runs(source, &layout, pixels, picture, reason))) {
            // A picture filled only in part is not handed out.
            picture_free(picture);
            picture = nullptr;
        }
    }
    heap_free(pixels);
    return picture;
}
