#include "programs/pcxconv/png_file.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/png_strips.h"

using namespace pcximg;
using namespace pcximg::dos;

// libpng reports errors by a long jump back to the setjmp of the calling
// function, so the functions that call it hold no object with a destructor.

namespace {

// The compression the speed and size measurements chose (docs/performance.md).
// 8-bit grey and colour, mostly smooth tones: a filter that leaves small
// differences (SUB for grey, libpng's choice per row for colour) and zlib's
// run-length strategy, which is several times faster than its default and
// here makes smaller files. Palette values and few-level grey are drawings
// (no filter and zlib level 4: their repeats lie far apart) or photographs
// in a palette of smooth ramps (compressed as tones, as small again); which,
// a sample of the rows compressed both ways tells.
constexpr int INDEXED_ZLIB_LEVEL = 4;
// The sample: the first SAMPLE_BAND rows of every SAMPLE_STRIDE, a sixteenth
// of a tall picture, long enough bands for the repeats zlib finds between
// rows; the whole of a picture of up to SMALL_PICTURE_PIXELS, whose few
// bands would mislead and which costs little to compress.
constexpr int32_t SAMPLE_BAND = 8;
constexpr int32_t SAMPLE_STRIDE = 128;
constexpr long SMALL_PICTURE_PIXELS = 640L * 200;
// The largest block libpng may allocate while reading, besides its row
// buffers: a chunk (a colour profile, a text, a palette) of up to libpng's
// own suggested limit. Without it a chunk header of a few bytes (an sPLT
// chunk, whose length libpng 1.6.39 does not hold to its chunk limit) has it
// allocate a gigabyte before the file is found to end.
constexpr png_alloc_size_t LARGEST_CHUNK = 8000000;
constexpr png_byte IEND[5] = "IEND";
// Bytes of libpng's row buffers a pixel: up to 64 bits, current and previous row.
constexpr png_alloc_size_t ROW_BYTES_A_PIXEL = 16;

// What libpng may allocate at once while reading (its memory pointer).
struct ReadBudget {
    png_alloc_size_t largest_block;
};

// How the rows of palette values or few grey levels are compressed.
enum ValueCoding { VALUES_UNFILTERED, VALUES_AS_TONES };

RowCoding as_tones(int filters, int bits, int channels) {
    return RowCoding{filters, Z_DEFAULT_COMPRESSION, Z_RLE, bits, channels};
}

RowCoding as_values(ValueCoding coding, int bits) {
    if (coding == VALUES_AS_TONES) {
        return as_tones(PNG_ALL_FILTERS, bits, 1);
    }
    return RowCoding{PNG_FILTER_NONE, INDEXED_ZLIB_LEVEL, Z_DEFAULT_STRATEGY, bits, 1};
}

png_voidp png_heap_alloc(png_structp png, png_alloc_size_t size) {
    const auto* budget = static_cast<const ReadBudget*>(png_get_mem_ptr(png));
    return budget == nullptr || size <= budget->largest_block ? heap_alloc(size) : nullptr;
}
void png_heap_free(png_structp, png_voidp block) { heap_free(block); }

void read_from_source(png_structp png, png_bytep bytes, size_t size) {
    if (!source_read(static_cast<ByteSource*>(png_get_io_ptr(png)), bytes, size)) {
        png_error(png, "the file ends early");
    }
}

void write_to_stream(png_structp png, png_bytep bytes, size_t size) {
    auto* stream = static_cast<FileStream*>(png_get_io_ptr(png));
    if (file_write(bytes, 1, size, stream) != size) {
        png_error(png, "write failed");
    }
}

void flush_nothing(png_structp) {}

// libpng's words for the last error, kept for the message; warnings are dropped.
char last_error[160];

void ignore_message(png_structp, png_const_charp) {}
[[noreturn]] void stop_on_error(png_structp png, png_const_charp message) {
    std::snprintf(last_error, sizeof last_error, "%s", message);
    png_longjmp(png, 1);
}

// The rows of `picture`, or null.
png_bytep* row_pointers(const Picture* picture) {
    auto* rows = static_cast<png_bytep*>(heap_alloc_zeroed(static_cast<size_t>(picture->height), sizeof(png_bytep)));
    if (rows != nullptr) {
        for (int32_t y = 0; y < picture->height; ++y) {
            rows[y] = picture_row(picture, y);
        }
    }
    return rows;
}

// libpng's read structures on `source`, or null when there is no memory.
png_structp start_reading(ByteSource* source, ReadBudget* budget, png_infop* info) {
    budget->largest_block = LARGEST_CHUNK;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, stop_on_error, ignore_message, budget,
                                               png_heap_alloc, png_heap_free);
    *info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || *info == nullptr) {
        png_destroy_read_struct(&png, info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, source, read_from_source);
    return png;
}

// The picture, or null with the reason in `reason`; a picture too large for
// the limits is refused after the header, before anything is allocated.
Picture* decode_png(ByteSource* source, const PictureLimits* limits, char* reason) {
    png_infop info = nullptr;
    ReadBudget budget{};
    png_structp png = start_reading(source, &budget, &info);
    if (png == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return nullptr;
    }
    Picture* volatile picture = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::snprintf(reason, REASON_SIZE, "damaged PNG file: %s", last_error);
        heap_free(rows);
        picture_free(picture);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_read_info(png, info);
    if (!picture_fits(limits, png_get_image_width(png, info), png_get_image_height(png, info), reason)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    budget.largest_block = LARGEST_CHUNK + ROW_BYTES_A_PIXEL * png_get_image_width(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    picture = picture_create(static_cast<int32_t>(png_get_image_width(png, info)),
                             static_cast<int32_t>(png_get_image_height(png, info)),
                             channels == 4 ? PixelFormat::RGBA : PixelFormat::RGB);
    if (picture == nullptr || (channels != 3 && channels != 4)) {
        png_error(png, "out of memory");
    }
    rows = row_pointers(picture);
    if (rows == nullptr) {
        png_error(png, "out of memory");
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    heap_free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

int bits_for_entries(int entries) {
    if (entries <= 2) {
        return 1;
    }
    if (entries <= 4) {
        return 2;
    }
    return entries <= 16 ? 4 : 8;
}

// 1 when entry i of the palette is grey level i of a ramp of 2^bits levels.
int palette_is_grey_ramp(const Picture* picture, int bits) {
    const int levels = 1 << bits;
    for (int i = 0; i < levels; ++i) {
        const uint8_t* rgb = picture->palette + 3 * i;
        const int level = i * 255 / (levels - 1);
        if (rgb[0] != level || rgb[1] != level || rgb[2] != level) {
            return 0;
        }
    }
    return 1;
}

// The palette's own entries, and any value a pixel holds beyond them, so
// that the PLTE chunk gives back exactly the palette (read by --palette).
int plte_entries(const Picture* picture, int bits) {
    int entries = picture->palette_size > 0 ? picture->palette_size : 1 << bits;
    const long pixels = static_cast<long>(picture->width) * picture->height;
    for (long i = 0; i < pixels && entries < 1 << bits; ++i) {
        entries = picture->pixels[i] >= entries ? picture->pixels[i] + 1 : entries;
    }
    return entries;
}

// The header of the picture's PNG, and how its rows are compressed.
RowCoding describe_picture(png_structp png, png_infop info, const Picture* picture, ValueCoding coding) {
    const auto width = static_cast<png_uint_32>(picture->width);
    const auto height = static_cast<png_uint_32>(picture->height);
    RowCoding row_coding{};
    if (picture->format != PixelFormat::INDEXED) {
        const int rgba = picture->format == PixelFormat::RGBA;
        png_set_IHDR(png, info, width, height, 8, rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        return as_tones(PNG_ALL_FILTERS, 8, rgba ? 4 : 3);
    }
    const int entries = picture->palette_size > 0 ? picture->palette_size : 256;
    const int bits = bits_for_entries(entries);
    if (palette_is_grey_ramp(picture, bits)) {
        png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        row_coding = bits == 8 ? as_tones(PNG_FILTER_SUB, 8, 1) : as_values(coding, bits);
    } else {
        row_coding = as_values(coding, bits);
        png_set_IHDR(png, info, width, height, bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(picture->palette), plte_entries(picture, bits));
    }
    return row_coding;
}

// Unfiltered unless the sample comes out smaller compressed as tones. Only
// the pictures of values have a choice: not colour, nor 8-bit grey.
ValueCoding choose_coding(const Picture* picture) {
    const int bits = bits_for_entries(picture->palette_size > 0 ? picture->palette_size : 256);
    if (picture->format != PixelFormat::INDEXED || (bits == 8 && palette_is_grey_ramp(picture, bits))) {
        return VALUES_UNFILTERED;
    }
    const RowCoding tones = as_values(VALUES_AS_TONES, bits);
    const RowCoding unfiltered = as_values(VALUES_UNFILTERED, bits);
    const int whole = static_cast<long>(picture->width) * picture->height <= SMALL_PICTURE_PIXELS;
    const RowSample sample = whole ? RowSample{1, 1} : RowSample{SAMPLE_BAND, SAMPLE_STRIDE};
    return png_sample_smaller(picture, &tones, &unfiltered, &sample) ? VALUES_AS_TONES : VALUES_UNFILTERED;
}

// The PNG with its rows compressed in `strips` strips (0: as many as suit
// the picture here; one comes out as libpng would write it).
int encode_png(const Picture* picture, FileStream* stream, int32_t strips) {
    const ValueCoding coding = choose_coding(picture);
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, stop_on_error, ignore_message, nullptr,
                                                png_heap_alloc, png_heap_free);
    if (png == nullptr) {
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    StripWork* volatile work = nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_strips_free(work);
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, stream, write_to_stream, flush_nothing);
    const RowCoding row_coding = describe_picture(png, info, picture, coding);
    // All that the strips need is had before the first byte goes out.
    work = png_strips_prepare(picture, &row_coding, strips > 0 ? strips : png_strips_for(picture, &row_coding));
    if (work == nullptr) {
        png_error(png, "out of memory");
    }
    png_write_info(png, info);
    if (!png_strips_write(work, stream)) {
        png_error(png, "write failed");
    }
    png_strips_free(work);
    work = nullptr;
    png_write_chunk(png, IEND, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return 1;
}

} // namespace

int png_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    png_infop info = nullptr;
    ReadBudget budget{};
    png_structp png = start_reading(source, &budget, &info);
    if (png == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        std::snprintf(reason, REASON_SIZE, "damaged PNG file: %s", last_error);
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
}

Picture* png_read(ByteSource* source, const PictureLimits* limits, char* reason) {
    return decode_png(source, limits, reason);
}

int png_write(const Picture* picture, FileStream* stream) { return encode_png(picture, stream, 0); }

int png_write_in_strips(const Picture* picture, FileStream* stream, int32_t strips) {
    return encode_png(picture, stream, strips);
}

int png_save(const Picture* picture, const char* path) {
    FileStream* stream = file_open(path, "wb");
    if (stream == nullptr) {
        return 0;
    }
    // A failure before the close leaves the name as it was: the earlier file, or none.
    if (!encode_png(picture, stream, 0)) {
        file_discard(stream);
        return 0;
    }
    return file_close(stream) == 0;
}
