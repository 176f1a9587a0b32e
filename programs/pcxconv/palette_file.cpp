// Every reader keeps to the bytes it was given: a file is read whole only up
// to a size no palette file reaches (PCX and PNG files, which hold pictures,
// are read by their structure instead), and every count and length in a
// file is checked against what is there before it is used.
#include "programs/pcxconv/palette_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/picture/picture_colours.h"
#include "programs/pcxconv/formats/picture_formats.h"
#include "programs/pcxconv/input_picture.h"
#include "programs/pcxconv/palette_text.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t MOST_BYTES = 1 << 20; // of a palette file read whole
constexpr size_t RAW_SIZE = 768;
// The 768 bytes of triples, a count of two bytes, and two more bytes that are not used here.
constexpr size_t ACT_SIZE = 772;
constexpr uint8_t DAC_LARGEST = 63;
constexpr int32_t PNG_LARGEST_SIDE = 4096; // a swatch picture, not a photograph
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The PNG standard limits a chunk's length to 2^31 - 1.
constexpr uint32_t PNG_LARGEST_CHUNK = 0x7FFFFFFF;
constexpr int PNG_INDEXED = 3;

// `data` is made by read_head and freed by read_palette_file, also after a failed read.
struct Bytes {
    uint8_t* data;
    size_t size;
};

// The low byte comes first: 10h 02h 00h 00h is 210h, or 528. The casts come before the shifts so
// that a top byte of 80h or more does not run into the sign of an int.
uint32_t get32_le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t get32_be(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

int fail(char* reason, size_t size, const char* text) {
    std::snprintf(reason, size, "%s", text);
    return 0;
}

// The file's bytes, up to MOST_BYTES + 1 of them (one more tells a larger file).
int read_head(FileStream* stream, Bytes* bytes) {
    bytes->data = static_cast<uint8_t*>(heap_alloc(MOST_BYTES + 1));
    // The null left in `data` lets the caller tell a lack of memory from a failed read.
    if (bytes->data == nullptr) {
        return 0;
    }
    // Cleared so that a short read with errno still 0 can be taken as the plain end of a small
    // file.
    errno = 0;
    bytes->size = file_read(bytes->data, 1, MOST_BYTES + 1, stream);
    // A full buffer is a success whatever errno says: a PNG or PCX file may be this large, and its
    // reader goes on with the stream.
    return bytes->size > MOST_BYTES || errno == 0;
}

// A Microsoft palette: "RIFF", the size, "PAL ", then chunks; the "data"
// chunk holds a LOGPALETTE (version 0300h, a count, 4 bytes a colour).
int read_riff(const Bytes& bytes, PaletteFile* out, const char** reason) {
    *reason = "damaged RIFF palette";
    // The chunks begin after "RIFF", the size and "PAL ", 4 bytes each. The size field is not
    // used; the bytes really read set the bounds.
    size_t at = 12;
    while (at + 8 <= bytes.size) {
        const uint32_t length = get32_le(bytes.data + at + 4);
        const size_t data = at + 8;
        // The loop's test ensures that `data` is at most bytes.size, so the subtraction cannot
        // wrap, while adding a huge length to `data` could where size_t has 32 bits.
        if (length > bytes.size - data) {
            return 0;
        }
        if (std::memcmp(bytes.data + at, "data", 4) == 0) {
            if (length < 4) {
                return 0;
            }
            const uint8_t* p = bytes.data + data;
            // Bytes 0 and 1 are the version; the count follows with its low byte first.
            const int count = p[2] | p[3] << 8;
            if (count < 1 || count > PALETTE_MOST_COLOURS) {
                *reason = "a RIFF palette of more than 256 colours, or of none";
                return 0;
            }
            // 256 colours need 4 + 1024 = 1028 bytes. A longer chunk is accepted and its rest left
            // unread.
            if (4 + 4 * static_cast<size_t>(count) > length) {
                return 0;
            }
            for (int k = 0; k < count; ++k) {
                // An entry is red, green, blue and a flags byte, and the flags are dropped.
                std::memcpy(out->rgb + 3 * k, p + 4 + 4 * k, 3);
            }
            out->entries = count;
            return 1;
        }
        // RIFF pads a chunk to an even length, so 5 bytes of data take 6. A missing last pad byte
        // puts `at` past the end, where the loop's test stops.
        at = data + length + (length & 1);
    }
    return 0;
}

// 256 triples, 6-bit (the DAC's own values) when no byte exceeds 63.
void read_raw(const uint8_t* data, int entries, PaletteFile* out) {
    int largest = 0;
    // One byte above 63 anywhere makes the whole file 8-bit, so the search must finish before a
    // colour is converted. `data` must hold all 768 bytes.
    for (size_t i = 0; i < RAW_SIZE; ++i) {
        largest = data[i] > largest ? data[i] : largest;
    }
    for (int i = 0; i < 3 * entries; ++i) {
        const uint8_t v = data[i];
        // The top two of the six bits are repeated below, so the range is filled: 0 stays 0, 32
        // becomes 128 + 2 = 130, and 63 becomes 252 + 3 = 255.
        out->rgb[i] = largest <= DAC_LARGEST ? static_cast<uint8_t>(v << 2 | v >> 4) : v;
    }
    out->entries = entries;
}

// The colours of the PCX file's pixel values, as pcxconv reads the file;
// a reason naming the header's values is written in `space`.
int read_pcx(FileStream* stream, const Bytes& bytes, PaletteFile* out, const char** reason, char* space,
             size_t space_size) {
    *reason = "not a PCX picture (its header is damaged)";
    if (bytes.size < PCX_HEADER_SIZE) {
        return 0;
    }
    PcxHeader header;
    std::memcpy(&header, bytes.data, sizeof header);
    // An unknown layout is reported in the words that a picture load would use, through a
    // LoadReport filled with just the values at fault.
    if (!pcx_layout_is_known(header.bits_per_pixel, header.plane_count)) {
        LoadReport report{};
        report.problem = Status::UNKNOWN_LAYOUT;
        report.bits_per_pixel = header.bits_per_pixel;
        report.planes = header.plane_count;
        *reason = load_problem_text(&report, space, space_size);
        return 0;
    }
    uint8_t trailer[PCX_TRAILER_SIZE];
    // The tests run in this order because the read depends on the seek to the file's end; the head
    // in memory may not reach that far. A missing trailer is no error here: the colours are then
    // worked out without one.
    const int has_trailer = header.bits_per_pixel == 8 && header.plane_count == 1 &&
                            file_seek(stream, -PCX_TRAILER_SIZE, FILE_SEEK_END) == 0 &&
                            file_read(trailer, 1, PCX_TRAILER_SIZE, stream) == PCX_TRAILER_SIZE &&
                            trailer[0] == PCX_TRAILER_MARKER;
    if (header.bits_per_pixel == 8 && header.plane_count > 1) {
        *reason = "a PCX file of true colour, which has no palette";
        return 0;
    }
    // A picture of one pixel serves only to carry the palette that pcx_reading_colours fills in;
    // its pixel is not used.
    Picture* picture = picture_create(1, 1, PixelFormat::INDEXED);
    if (picture == nullptr) {
        *reason = "out of memory";
        return 0;
    }
    pcx_reading_colours(&header, has_trailer ? trailer + 1 : nullptr, picture);
    out->entries = picture->palette_size;
    std::memcpy(out->rgb, picture->palette, 3 * static_cast<size_t>(picture->palette_size));
    picture_free(picture);
    return 1;
}

// An indexed PNG's PLTE chunk, found by walking the chunks; 1 and the
// colours, -1 for a PNG of another colour type, 0 for a damaged one.
int read_png_plte(FileStream* stream, PaletteFile* out, const char** reason) {
    *reason = "damaged PNG file";
    // read_head has moved the stream on, so the walk goes back to the first chunk, 8 bytes into
    // the file.
    if (file_seek(stream, sizeof PNG_SIGNATURE, FILE_SEEK_START) != 0) {
        return 0;
    }
    // Stays -1 until IHDR is seen, which makes the walk refuse a file that starts with another
    // chunk.
    int colour_type = -1;
    for (;;) {
        uint8_t head[8];
        if (file_read(head, 1, sizeof head, stream) != sizeof head) {
            return 0;
        }
        const uint32_t length = get32_be(head);
        if (length > PNG_LARGEST_CHUNK) {
            return 0;
        }
        if (std::memcmp(head + 4, "IHDR", 4) == 0) {
            uint8_t ihdr[13];
            if (length != sizeof ihdr || file_read(ihdr, 1, sizeof ihdr, stream) != sizeof ihdr) {
                return 0;
            }
            // Width and height take 4 bytes each and the bit depth one, which puts the colour type
            // at byte 9.
            colour_type = ihdr[9];
            if (colour_type != PNG_INDEXED) {
                // Not a failure yet: read_by_content goes on to collect the colours from the
                // pixels.
                return -1;
            }
        } else if (std::memcmp(head + 4, "PLTE", 4) == 0) {
            // The length is checked before the read, as it decides how much goes into out->rgb: at
            // most 768 bytes. A length of 48 gives 16 entries.
            if (colour_type != PNG_INDEXED || length % 3 != 0 || length < 3 || length > 3 * PALETTE_MOST_COLOURS ||
                file_read(out->rgb, 1, length, stream) != length) {
                return 0;
            }
            out->entries = static_cast<int>(length / 3);
            return 1;
        } else if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0 || colour_type < 0) {
            // In an indexed PNG the palette comes before the picture data, so reaching IDAT or
            // IEND first means that there is none.
            return 0;
        } else {
            uint8_t skip[256];
            // Reading past the chunk instead of seeking makes a length that runs beyond the end of
            // the file show up as a short read.
            for (uint32_t left = length; left > 0;) {
                const uint32_t step = left < sizeof skip ? left : sizeof skip;
                if (file_read(skip, 1, step, stream) != step) {
                    return 0;
                }
                left -= step;
            }
        }
        // Four CRC bytes follow a chunk's data; they are read here to bring the stream to the next
        // chunk's head.
        uint8_t crc[4];
        if (file_read(crc, 1, sizeof crc, stream) != sizeof crc) {
            return 0;
        }
    }
}

// The distinct colours of a PNG of grey or true colour, in the order they
// first appear.
int read_png_colours(const char* path, PaletteFile* out, char* reason, size_t reason_size) {
    // The file is opened afresh by its path, under a smaller side limit than other pictures have,
    // since each pixel is searched for in the colours found so far.
    const PictureLimits limits{DEFAULT_MAX_PIXELS, PNG_LARGEST_SIDE};
    char why[REASON_SIZE];
    Picture* picture = load_picture_file(path, &limits, why);
    if (picture == nullptr) {
        std::snprintf(reason, reason_size, "%s", why);
        return 0;
    }
    int count = 0;
    const long pixels = static_cast<long>(picture->width) * picture->height;
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = picture->pixels + i * pixel_bytes(picture->format);
        int k = 0;
        // Only the first three bytes of a pixel are compared and kept, so pixels that differ just
        // in alpha count as one colour.
        while (k < count && std::memcmp(out->rgb + 3 * k, p, 3) != 0) {
            ++k;
        }
        if (k < count) {
            continue;
        }
        // Tested before the colour is stored, so a 257th colour ends the search instead of running
        // past out->rgb.
        if (count == PALETTE_MOST_COLOURS) {
            picture_free(picture);
            return fail(reason, reason_size, "a PNG picture of more than 256 colours");
        }
        std::memcpy(out->rgb + 3 * count++, p, 3);
    }
    picture_free(picture);
    out->entries = count;
    return 1;
}

// Picks the reader by content. PNG and PCX are tested before the size limit because they hold
// pictures and may be larger; the formats after it need the whole file in memory. Raw palettes
// have no signature, so their exact size is tested last.
int read_by_content(const char* path, FileStream* stream, const Bytes& bytes, PaletteFile* out, char* reason,
                    size_t reason_size) {
    // Stands as the reason when no test below matches; a reader that is tried replaces it.
    const char* why = "not a palette file pcxconv reads (PCX, PNG, JASC-PAL, GIMP, RIFF, or 768 or 772 bytes)";
    char space[REASON_SIZE];
    const auto* text = reinterpret_cast<const char*>(bytes.data);
    int ok = 0;
    if (bytes.size >= sizeof PNG_SIGNATURE && std::memcmp(bytes.data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        ok = read_png_plte(stream, out, &why);
        if (ok < 0) {
            // Returns directly, as read_png_colours writes its own reason into the caller's
            // buffer.
            return read_png_colours(path, out, reason, reason_size);
        }
    } else if (bytes.size > 0 && bytes.data[0] == PCX_MANUFACTURER) {
        ok = read_pcx(stream, bytes, out, &why, space, sizeof space);
    } else if (bytes.size > MOST_BYTES) {
        why = "too large for a palette file";
    } else if (is_jasc_palette(text, bytes.size)) {
        ok = parse_jasc_palette(text, bytes.size, out, &why);
    } else if (is_gimp_palette(text, bytes.size)) {
        ok = parse_gimp_palette(text, bytes.size, out, &why);
    } else if (bytes.size >= 12 && std::memcmp(bytes.data, "RIFF", 4) == 0 &&
               std::memcmp(bytes.data + 8, "PAL ", 4) == 0) {
        ok = read_riff(bytes, out, &why);
    } else if (bytes.size == RAW_SIZE) {
        read_raw(bytes.data, PALETTE_MOST_COLOURS, out);
        ok = 1;
    } else if (bytes.size == ACT_SIZE) {
        // This count has its high byte first: 00h 10h is 16 and 01h 00h is 256. The colours are
        // copied as they are, without the 6-bit test of the 768-byte files.
        const int count = bytes.data[RAW_SIZE] << 8 | bytes.data[RAW_SIZE + 1];
        ok = count >= 1 && count <= PALETTE_MOST_COLOURS;
        why = "damaged Adobe colour table (its count is not 1-256)";
        if (ok) {
            std::memcpy(out->rgb, bytes.data, 3 * static_cast<size_t>(count));
            out->entries = count;
        }
    }
    // `why` may point into `space`, which ends with this function, so the text is copied out here.
    return ok > 0 ? 1 : fail(reason, reason_size, why);
}

} // namespace

int read_palette_file(const char* path, PaletteFile* out, char* reason, size_t reason_size) {
    // Entries beyond those the file gives stay zero.
    std::memset(out, 0, sizeof *out);
    errno = 0;
    FileStream* stream = file_open(path, "rb");
    if (stream == nullptr) {
        return fail(reason, reason_size, errno != 0 ? std::strerror(errno) : "cannot be opened");
    }
    Bytes bytes{};
    int ok = 0;
    if (!read_head(stream, &bytes)) {
        fail(reason, reason_size, bytes.data == nullptr ? "out of memory" : "read failed");
    } else {
        ok = read_by_content(path, stream, bytes, out, reason, reason_size);
    }
    heap_free(bytes.data);
    file_close(stream);
    return ok;
}
