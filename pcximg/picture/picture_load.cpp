// Reading PCX files, and the pages of DCX files, into whole pictures.
#include <cstdint>
#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/picture/picture.h"
#include "pcximg/picture/picture_colours.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr long long TRAILER_FROM_FILE_END = -1;

// Where one PCX picture lies: from `start`; its 256-colour trailer, if any,
// is the 769 bytes before `end`, or before the end of the file.
struct PcxSpan {
    long long start;
    long long end; // TRAILER_FROM_FILE_END: the picture runs to the end of the file
};

// The stored layout of the scan lines, as the header gives it.
struct LineLayout {
    int bits;
    int planes;
    int32_t width;
    int32_t height;
    int32_t bytes_per_line;
    int32_t length; // all planes of one line
    int stored;     // 1: lines are not run-length coded
};

int version_is_known(uint8_t version) {
    switch (version) {
    case PCX_VERSION_2_5:
    case PCX_VERSION_2_8_PALETTE:
    case PCX_VERSION_2_8_NO_PALETTE:
    case PCX_VERSION_WINDOWS:
    case PCX_VERSION_3_0: return 1;
    }
    return 0;
}

// The header's bytes and what of them lies outside the format's rules.
void note_header(const PcxHeader* header, LoadReport* report) {
    report->version = header->version;
    report->encoding = header->encoding;
    report->bits_per_pixel = header->bits_per_pixel;
    report->planes = header->plane_count;
    report->leniency =
        (version_is_known(header->version) ? 0 : LENIENT_VERSION) |
        (header->encoding == PCX_ENCODING_RLE || header->encoding == PCX_ENCODING_NONE ? 0 : LENIENT_ENCODING);
}

// Only the marker makes a PCX header here: any encoding but 0 is read as
// run-length and the version is not looked at, as Pillow, ImageMagick and
// FFmpeg read such files.
Status layout_from_header(const PcxHeader* header, LineLayout* layout) {
    if (header->manufacturer != PCX_MANUFACTURER) {
        return Status::NOT_PCX;
    }
    layout->bits = header->bits_per_pixel;
    layout->planes = header->plane_count;
    layout->width = static_cast<int32_t>(pcx_get16(header->x_max)) - pcx_get16(header->x_min) + 1;
    layout->height = static_cast<int32_t>(pcx_get16(header->y_max)) - pcx_get16(header->y_min) + 1;
    layout->bytes_per_line = pcx_get16(header->bytes_per_line);
    layout->length = pcx_line_length(header);
    layout->stored = header->encoding == PCX_ENCODING_NONE;
    if (!pcx_layout_is_known(layout->bits, layout->planes)) {
        return Status::UNKNOWN_LAYOUT;
    }
    // The picture's bits must lie inside each plane's line.
    if (layout->width < 1 || layout->height < 1 || layout->bytes_per_line < 1 ||
        static_cast<int64_t>(layout->bytes_per_line) * 8 < static_cast<int64_t>(layout->width) * layout->bits) {
        return Status::BAD_GEOMETRY;
    }
    return Status::OK;
}

// The fewest file bytes the lines can take: a run-length item makes at most
// 63 bytes of a line, two file bytes per 63 and no run crosses a line.
long long least_data_size(const LineLayout* layout) {
    const long long per_line = layout->stored ? layout->length : (2LL * layout->length + PCX_MAX_RUN - 1) / PCX_MAX_RUN;
    return per_line * layout->height;
}

// A file cut short of the least its header promises is refused before the
// picture is allocated, so a small hostile file cannot claim gigabytes.
int holds_at_least(FileStream* stream, long long position) {
    return file_seek(stream, position - 1, FILE_SEEK_START) == 0 && file_get_byte(stream) != FILE_EOF;
}

// 1 and the 768 palette bytes when the span ends in a 256-colour trailer.
int read_trailer(FileStream* stream, const PcxSpan* span, uint8_t* palette) {
    const int placed = span->end == TRAILER_FROM_FILE_END
                           ? file_seek(stream, -PCX_TRAILER_SIZE, FILE_SEEK_END)
                           : file_seek(stream, span->end - PCX_TRAILER_SIZE, FILE_SEEK_START);
    if (placed != 0 || file_get_byte(stream) != PCX_TRAILER_MARKER) {
        return 0;
    }
    return file_read(palette, 3, PCX_TRAILER_COLOURS, stream) == PCX_TRAILER_COLOURS;
}

// 1 when the bytes after the last line are a 256-colour trailer cut short:
// the marker, and fewer bytes behind it than the palette has.
int trailer_cut_short(FileStream* stream) {
    uint8_t rest[PCX_TRAILER_SIZE];
    const size_t got = file_read(rest, 1, sizeof rest, stream);
    return got > 0 && got < sizeof rest && rest[0] == PCX_TRAILER_MARKER;
}

int read_line(ImageFile* image, const LineLayout* layout, uint8_t* line) {
    if (layout->stored) {
        return file_read(line, 1, static_cast<size_t>(layout->length), image->stream) ==
               static_cast<size_t>(layout->length);
    }
    return decode_line(image, line, layout->length);
}

// The eight pixels of a byte of a 1-bit plane, one byte each (0 or 1), the
// byte's top bit first: a table, where taking the bits one by one costs
// a division and a shift per pixel and plane.
struct SpreadBits {
    uint8_t pixels[256][8];
};

constexpr SpreadBits make_spread_bits() {
    SpreadBits table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int x = 0; x < 8; ++x) {
            table.pixels[byte][x] = static_cast<uint8_t>((byte >> (7 - x)) & 1);
        }
    }
    return table;
}

constexpr SpreadBits SPREAD_BITS = make_spread_bits();

// Eight pixels from byte `at` of every 1-bit plane: plane p gives bit p of
// each (the lanes never carry into each other, values staying below 16).
uint64_t eight_pixels(const LineLayout* layout, const uint8_t* line, int32_t at) {
    uint64_t pixels = 0;
    for (int plane = 0; plane < layout->planes; ++plane) {
        uint64_t spread;
        std::memcpy(&spread, SPREAD_BITS.pixels[line[plane * layout->bytes_per_line + at]], sizeof spread);
        pixels |= spread << plane;
    }
    return pixels;
}

// Pixel values from 1 to 4 planes of 1 bit, eight pixels at a time.
void assemble_bit_planes(const LineLayout* layout, const uint8_t* line, uint8_t* row) {
    const int32_t whole_bytes = layout->width / 8;
    for (int32_t at = 0; at < whole_bytes; ++at) {
        const uint64_t pixels = eight_pixels(layout, line, at);
        std::memcpy(row + 8 * static_cast<size_t>(at), &pixels, sizeof pixels);
    }
    // The last pixels lie in a byte the line holds (its planes hold the width).
    const int32_t rest = layout->width % 8;
    if (rest > 0) {
        const uint64_t pixels = eight_pixels(layout, line, whole_bytes);
        std::memcpy(row + 8 * static_cast<size_t>(whole_bytes), &pixels, static_cast<size_t>(rest));
    }
}

// Pixel values from planes of `bits` bits: plane p gives bits p x bits and up.
void assemble_values(const LineLayout* layout, const uint8_t* line, uint8_t* row) {
    if (layout->bits == 8) {
        std::memcpy(row, line, static_cast<size_t>(layout->width));
        return;
    }
    if (layout->bits == 1) {
        assemble_bit_planes(layout, line, row);
        return;
    }
    std::memset(row, 0, static_cast<size_t>(layout->width));
    const int mask = (1 << layout->bits) - 1;
    const int per_byte = 8 / layout->bits;
    for (int plane = 0; plane < layout->planes; ++plane) {
        const uint8_t* bytes = line + static_cast<size_t>(plane) * static_cast<size_t>(layout->bytes_per_line);
        const int shift = plane * layout->bits;
        for (int32_t x = 0; x < layout->width; ++x) {
            const int offset = (per_byte - 1 - x % per_byte) * layout->bits;
            row[x] = static_cast<uint8_t>(row[x] | (((bytes[x / per_byte] >> offset) & mask) << shift));
        }
    }
}

// 8 bits x 3 or 4 planes: each plane one component. A pixel at a time
// from all planes, so that the row is written in order.
void interleave_components(const LineLayout* layout, const uint8_t* line, uint8_t* row) {
    const auto stride = static_cast<size_t>(layout->bytes_per_line);
    const auto width = static_cast<size_t>(layout->width);
    const uint8_t* red = line;
    const uint8_t* green = red + stride;
    const uint8_t* blue = green + stride;
    if (layout->planes == 3) {
        for (size_t x = 0; x < width; ++x) {
            row[3 * x] = red[x];
            row[3 * x + 1] = green[x];
            row[3 * x + 2] = blue[x];
        }
        return;
    }
    const uint8_t* alpha = blue + stride;
    for (size_t x = 0; x < width; ++x) {
        row[4 * x] = red[x];
        row[4 * x + 1] = green[x];
        row[4 * x + 2] = blue[x];
        row[4 * x + 3] = alpha[x];
    }
}

PixelFormat format_of(const LineLayout* layout) {
    if (layout->bits == 8 && layout->planes == 3) {
        return PixelFormat::RGB;
    }
    return layout->bits == 8 && layout->planes == 4 ? PixelFormat::RGBA : PixelFormat::INDEXED;
}

Status read_lines(ImageFile* image, const LineLayout* layout, long long data_start, Picture* picture) {
    if (file_seek(image->stream, data_start, FILE_SEEK_START) != 0) {
        return Status::CUT_SHORT;
    }
    uint8_t* line = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(layout->length)));
    if (line == nullptr) {
        return Status::NO_MEMORY;
    }
    int ok = 1;
    for (int32_t y = 0; ok && y < layout->height; ++y) {
        ok = read_line(image, layout, line);
        if (!ok) {
            break;
        }
        uint8_t* row = picture_row(picture, y);
        if (picture->format == PixelFormat::INDEXED) {
            assemble_values(layout, line, row);
        } else {
            interleave_components(layout, line, row);
        }
    }
    heap_free(line);
    return ok ? Status::OK : Status::CUT_SHORT;
}

Picture* load_span(ImageFile* image, const PcxSpan* span, int64_t max_pixels, LoadReport* report) {
    Status* problem = &report->problem;
    PcxHeader header;
    if (file_seek(image->stream, span->start, FILE_SEEK_START) != 0 ||
        file_read(&header, PCX_HEADER_SIZE, 1, image->stream) != 1) {
        *problem = Status::NOT_PCX;
        return nullptr;
    }
    note_header(&header, report);
    LineLayout layout{};
    *problem = layout_from_header(&header, &layout);
    if (*problem != Status::OK) {
        return nullptr;
    }
    report->width = layout.width;
    report->height = layout.height;
    if (static_cast<int64_t>(layout.width) * layout.height > max_pixels) {
        *problem = Status::TOO_LARGE;
        return nullptr;
    }
    const long long data_start = span->start + PCX_HEADER_SIZE;
    if (!holds_at_least(image->stream, data_start + least_data_size(&layout))) {
        *problem = Status::CUT_SHORT;
        return nullptr;
    }
    Picture* picture = picture_create(layout.width, layout.height, format_of(&layout));
    if (picture == nullptr) {
        *problem = Status::NO_MEMORY;
        return nullptr;
    }
    const int may_have_trailer = layout.bits == 8 && layout.planes == 1;
    if (picture->format == PixelFormat::INDEXED) {
        uint8_t trailer[PCX_TRAILER_PALETTE_SIZE];
        const int has_trailer = may_have_trailer && read_trailer(image->stream, span, trailer);
        pcx_reading_colours(&header, has_trailer ? trailer : nullptr, picture);
    }
    *problem = read_lines(image, &layout, data_start, picture);
    // A file cut inside its trailer has whole lines but not its colours
    // (the 769th byte from its end may even look like the marker).
    if (*problem == Status::OK && may_have_trailer && span->end == TRAILER_FROM_FILE_END &&
        trailer_cut_short(image->stream)) {
        *problem = Status::CUT_SHORT;
    }
    if (*problem != Status::OK) {
        picture_free(picture);
        return nullptr;
    }
    return picture;
}

uint32_t get32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The page offsets of a DCX file, ended by 0; the number of pages, or 0
// when the file is no DCX file or has no page.
int32_t read_page_table(FileStream* stream, uint32_t* offsets) {
    uint8_t bytes[4 * (DCX_MAX_PAGES + 1)];
    if (file_seek(stream, 0, FILE_SEEK_START) != 0 || file_read(bytes, 4, 1, stream) != 1 ||
        get32(bytes) != DCX_MAGIC) {
        return 0;
    }
    const size_t entries = file_read(bytes, 4, DCX_MAX_PAGES + 1, stream);
    int32_t count = 0;
    while (static_cast<size_t>(count) < entries && count < DCX_MAX_PAGES && get32(bytes + 4 * count) != 0) {
        offsets[count] = get32(bytes + 4 * count);
        ++count;
    }
    offsets[count] = 0;
    return count;
}

// picture_load_within on an opened image (null: it could not be opened),
// which it closes.
Picture* load_image(ImageFile* image, int32_t page, int64_t max_pixels, LoadReport* report) {
    *report = LoadReport{};
    Status* why = &report->problem;
    if (image == nullptr) {
        *why = open_failure_status();
        return nullptr;
    }
    Picture* picture = nullptr;
    if (page < 0) {
        const PcxSpan span{0, TRAILER_FROM_FILE_END};
        picture = load_span(image, &span, max_pixels, report);
    } else {
        uint32_t offsets[DCX_MAX_PAGES + 1];
        const int32_t count = read_page_table(image->stream, offsets);
        if (page < count) {
            const long long next = offsets[page + 1];
            const PcxSpan span{offsets[page], next > offsets[page] ? next : TRAILER_FROM_FILE_END};
            picture = load_span(image, &span, max_pixels, report);
        } else {
            *why = Status::NO_SUCH_PAGE;
        }
    }
    // What was read is whole or refused; closing a read stream loses nothing.
    static_cast<void>(image_close(image));
    return picture;
}

// dcx_page_count on an opened image (or null), which it closes.
int count_pages(ImageFile* image, int32_t* page_count) {
    if (image == nullptr) {
        return 0;
    }
    uint32_t offsets[DCX_MAX_PAGES + 1];
    const int32_t count = read_page_table(image->stream, offsets);
    static_cast<void>(image_close(image));
    if (count == 0) {
        return 0;
    }
    *page_count = count;
    return 1;
}

} // namespace

int pcx_layout_is_known(int bits_per_pixel, int planes) {
    switch (bits_per_pixel) {
    case 1: return planes >= 1 && planes <= 4;
    case 2: return planes == 1 || planes == 2;
    case 4: return planes == 1;
    case 8: return planes == 1 || planes == 3 || planes == 4;
    }
    return 0;
}

Picture* picture_load(const char* path, int32_t page, Status* problem) {
    LoadReport report{};
    Picture* picture = picture_load_within(path, page, INT64_MAX, &report);
    if (problem != nullptr) {
        *problem = report.problem;
    }
    return picture;
}

Picture* picture_load_within(const char* path, int32_t page, int64_t max_pixels, LoadReport* report) {
    return load_image(image_open(path, 0), page, max_pixels, report);
}

Picture* picture_load_memory(const void* bytes, size_t size, int32_t page, int64_t max_pixels, LoadReport* report) {
    return load_image(image_open_memory(bytes, size), page, max_pixels, report);
}

Picture* picture_load_pcx(const char* path) { return picture_load(path, -1, nullptr); }

Picture* picture_load_dcx_page(const char* path, int32_t page) { return picture_load(path, page, nullptr); }

int dcx_page_count(const char* path, int32_t* page_count) { return count_pages(image_open(path, 0), page_count); }

int dcx_page_count_memory(const void* bytes, size_t size, int32_t* page_count) {
    return count_pages(image_open_memory(bytes, size), page_count);
}

} // namespace pcximg
