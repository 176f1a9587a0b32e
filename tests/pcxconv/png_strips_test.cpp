// A large picture's PNG compressed in strips of rows on several threads:
// one valid zlib stream (its check value over all strips) holding the very
// bytes libpng's one stream holds, so every row is filtered as libpng
// filters it whatever strip it starts, and the pixels read back the same.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/png_file.h"
#include "programs/pcxconv/png_strips.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

using Bytes = std::vector<uint8_t>;

// The PNG as pcxconv writes it: strips > 0 through the strip path.
Bytes png_bytes(const Picture* picture, int32_t strips) {
    FileStream* stream = file_open_memory_output();
    EXPECT_NE(stream, nullptr);
    const int ok = strips > 0 ? png_write_in_strips(picture, stream, strips) : png_write(picture, stream);
    size_t size = 0;
    uint8_t* bytes = file_close_memory_output(stream, &size);
    EXPECT_TRUE(ok);
    Bytes file(bytes, bytes + size);
    heap_free(bytes);
    return file;
}

uint32_t big_endian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// The IDAT chunks' stream inflated; empty when it is no complete zlib
// stream with a right check value, or has bytes after its end.
Bytes image_data(const Bytes& file) {
    Bytes stream;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = big_endian(&file[at]);
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            stream.insert(stream.end(), file.begin() + static_cast<long>(at + 8),
                          file.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    z_stream zlib{};
    inflateInit(&zlib);
    Bytes data(64 << 20);
    zlib.next_in = stream.data();
    zlib.avail_in = static_cast<uInt>(stream.size());
    zlib.next_out = data.data();
    zlib.avail_out = static_cast<uInt>(data.size());
    const int result = inflate(&zlib, Z_FINISH);
    data.resize(zlib.total_out);
    const bool whole = result == Z_STREAM_END && zlib.avail_in == 0;
    inflateEnd(&zlib);
    return whole ? data : Bytes{};
}

Bytes decoded_pixels(const Bytes& file) {
    ByteSource source = source_from_memory(file.data(), file.size());
    PictureLimits limits{};
    limits.max_pixels = 1LL << 40;
    char reason[REASON_SIZE];
    Picture* picture = png_read(&source, &limits, reason);
    EXPECT_NE(picture, nullptr) << reason;
    Bytes pixels;
    if (picture != nullptr) {
        const size_t bytes =
            static_cast<size_t>(picture->width) * picture->height * (picture->format == PixelFormat::RGBA ? 4 : 3);
        pixels.assign(picture->pixels, picture->pixels + bytes);
        picture_free(picture);
    }
    return pixels;
}

struct Layout {
    const char* name;
    PixelFormat format;
    int palette_size; // indexed
    bool grey;        // indexed: a grey ramp
    bool smooth;      // photo-like tones; else random values
};

// A picture of the layout with tones that all filters suit somewhere.
Picture* make_picture(const Layout& layout, int32_t width, int32_t height) {
    Picture* picture = picture_create(width, height, layout.format);
    std::mt19937 random(11);
    const int channels = layout.format == PixelFormat::RGB ? 3 : layout.format == PixelFormat::RGBA ? 4 : 1;
    const int values = layout.format == PixelFormat::INDEXED ? layout.palette_size : 256;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture_row(picture, y);
        for (int32_t x = 0; x < width * channels; ++x) {
            const int tone = layout.smooth ? (x / channels * 3 + y * 5 + static_cast<int>(random() % 9))
                                           : static_cast<int>(random());
            row[x] = static_cast<uint8_t>(tone % values);
        }
    }
    if (layout.format == PixelFormat::INDEXED) {
        picture->palette_size = layout.palette_size;
        for (int i = 0; i < layout.palette_size; ++i) {
            const int level = layout.grey ? i * 255 / (layout.palette_size - 1) : i;
            picture->palette[3 * i] = static_cast<uint8_t>(level);
            picture->palette[3 * i + 1] = static_cast<uint8_t>(layout.grey ? level : 255 - level);
            picture->palette[3 * i + 2] = static_cast<uint8_t>(layout.grey ? level : level / 2);
        }
    }
    return picture;
}

const Layout LAYOUTS[] = {
    {"rgb", PixelFormat::RGB, 0, false, true},
    {"rgba", PixelFormat::RGBA, 0, false, true},
    {"grey 8-bit", PixelFormat::INDEXED, 256, true, true},
    {"palette photo", PixelFormat::INDEXED, 256, false, true},
    {"palette drawing", PixelFormat::INDEXED, 256, false, false},
    {"16 colours", PixelFormat::INDEXED, 16, false, false},
    {"4 grey levels", PixelFormat::INDEXED, 4, true, false},
    {"2 colours", PixelFormat::INDEXED, 2, false, false},
};

// Strip counts that divide the rows, do not, one strip, and one row a strip.
TEST(PngStrips, SameImageDataAndPixelsAsOneStream) {
    constexpr int32_t WIDTH = 301;
    constexpr int32_t HEIGHT = 250;
    for (const Layout& layout : LAYOUTS) {
        Picture* picture = make_picture(layout, WIDTH, HEIGHT);
        const Bytes serial = png_bytes(picture, 0);
        const Bytes data = image_data(serial);
        ASSERT_FALSE(data.empty()) << layout.name;
        const Bytes pixels = decoded_pixels(serial);
        for (const int32_t strips : {1, 2, 7, 10, HEIGHT}) {
            const Bytes file = png_bytes(picture, strips);
            EXPECT_EQ(image_data(file), data) << layout.name << ", " << strips << " strips";
            EXPECT_EQ(decoded_pixels(file), pixels) << layout.name << ", " << strips << " strips";
        }
        picture_free(picture);
    }
}

// A picture past the size where png_write takes the strips on its own (as
// many as the machine has processors) reads back as the one stream does.
TEST(PngStrips, LargePictureOnEveryProcessor) {
    Picture* picture = make_picture(LAYOUTS[0], 1200, 700);
    const Bytes threaded = png_bytes(picture, 0);
    const Bytes single = png_bytes(picture, 1);
    EXPECT_FALSE(image_data(threaded).empty());
    EXPECT_EQ(image_data(threaded), image_data(single));
    EXPECT_EQ(decoded_pixels(threaded), decoded_pixels(single));
    picture_free(picture);
}

// The file depends on the picture alone: the same bytes on one thread as
// on every processor.
TEST(PngStrips, TheSameFileWithAndWithoutThreads) {
    Picture* picture = make_picture(LAYOUTS[0], 1200, 700);
    const Bytes threaded = png_bytes(picture, 0);
    png_strips_allowed(0);
    const Bytes alone = png_bytes(picture, 0);
    png_strips_allowed(1);
    EXPECT_EQ(threaded, alone);
    picture_free(picture);
}

// Writes the picture in strips once for each operation of `kind`, the nth
// failing on the nth write, until a write reaches no such operation:
// `check(n, fired, ok, file)` judges each, and each must give back every
// block it took.
template <typename Check>
void sweep_strip_writes(const Picture* picture, int32_t strips, FaultKind kind, Check check) {
    const long long blocks = heap_blocks_in_use();
    bool fired = true;
    for (long long n = 1; fired && n < 1000; ++n) {
        FileStream* stream = file_open_memory_output();
        ASSERT_NE(stream, nullptr);
        fault_arm(kind, n);
        const int ok = png_write_in_strips(picture, stream, strips);
        fired = fault_fired(kind) != 0;
        fault_reset();
        size_t size = 0;
        uint8_t* bytes = file_close_memory_output(stream, &size);
        check(n, fired, ok, bytes == nullptr ? Bytes() : Bytes(bytes, bytes + size));
        heap_free(bytes);
        EXPECT_EQ(heap_blocks_in_use(), blocks) << "operation " << n;
    }
    EXPECT_FALSE(fired);
}

// Each allocation of the strip path failed in turn: the write fails, or
// (a failed sample of the rows only costs the choice of coding) makes a
// PNG of the same pixels, and leaves no block behind.
TEST(PngStrips, EveryFailedAllocationFailsTheWriteCleanly) {
    Picture* picture = make_picture(LAYOUTS[5], 97, 40);
    const Bytes pixels = decoded_pixels(png_bytes(picture, 4));
    int failed_writes = 0;
    sweep_strip_writes(picture, 4, FAULT_HEAP_ALLOC, [&](long long n, bool, int ok, const Bytes& file) {
        if (ok && !file.empty()) {
            EXPECT_EQ(decoded_pixels(file), pixels) << "allocation " << n;
        }
        failed_writes += !ok;
    });
    EXPECT_GT(failed_writes, 0);
    picture_free(picture);
}

// Each write of the strip path failed in turn, while other threads are
// still compressing: the write fails, every block is freed and every
// thread joined; past the last write the file is the one made before.
TEST(PngStrips, EveryFailedWriteFailsTheWriteCleanly) {
    Picture* picture = make_picture(LAYOUTS[0], 300, 200);
    const Bytes expected = png_bytes(picture, 9);
    sweep_strip_writes(picture, 9, FAULT_FILE_WRITE, [&](long long n, bool fired, int ok, const Bytes& file) {
        if (fired) {
            EXPECT_FALSE(ok) << "write " << n;
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(file, expected);
        }
    });
    picture_free(picture);
}

void append_bytes(png_structp png, png_bytep bytes, size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + size);
}

// The file from its first IDAT chunk to its end.
Bytes from_image_data(const Bytes& file) {
    for (size_t at = 8; at + 12 <= file.size();) {
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            return Bytes(file.begin() + static_cast<long>(at), file.end());
        }
        at += 12 + big_endian(&file[at]);
    }
    return {};
}

// A PNG of the sample's rows as libpng writes it with the coding.
Bytes libpng_file(const Picture* picture, const RowCoding& coding, const RowSample& sample) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes file;
    png_set_write_fn(png, &file, append_bytes, nullptr);
    int32_t rows = 0;
    for (int32_t y = 0; y < picture->height; ++y) {
        rows += y % sample.stride < sample.band;
    }
    const int types[] = {0, PNG_COLOR_TYPE_GRAY, 0, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA};
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(rows), coding.bits,
                 types[coding.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, coding.filters);
    png_set_compression_level(png, coding.level);
    png_set_compression_strategy(png, coding.strategy);
    png_write_info(png, info);
    png_set_packing(png);
    for (int32_t y = 0; y < picture->height; ++y) {
        if (y % sample.stride < sample.band) {
            png_write_row(png, picture_row(picture, y));
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The size of a PNG of the sample's rows as libpng writes it with the coding.
size_t libpng_sample_size(const Picture* picture, const RowCoding& coding, const RowSample& sample) {
    return libpng_file(picture, coding, sample).size();
}

// The picture's image data and end as libpng writes them with the coding.
Bytes libpng_image_data(const Picture* picture, const RowCoding& coding) {
    return from_image_data(libpng_file(picture, coding, RowSample{1, 1}));
}

// A picture too small for several strips comes out as libpng writes it,
// byte for byte: its stream (with the zlib header of a small window for a
// few rows), its IDAT chunks of 8 KB, the filters libpng leaves out for a
// single column or row, with one of the codings a picture of its kind may
// have.
TEST(PngStrips, OneStripIsLibpngsFile) {
    const int sizes[][2] = {{1, 1}, {1, 40}, {40, 1}, {5, 3}, {40, 30}, {129, 97}, {301, 250}, {600, 400}};
    for (const Layout& layout : LAYOUTS) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(size[0]) + " x " + std::to_string(size[1]));
            Picture* picture = make_picture(layout, size[0], size[1]);
            const Bytes ours = from_image_data(png_bytes(picture, 0));
            const int channels = layout.format == PixelFormat::INDEXED ? 1 : pixel_bytes(layout.format);
            const int bits = layout.palette_size == 0 || layout.palette_size > 16 ? 8
                             : layout.palette_size > 4                            ? 4
                             : layout.palette_size > 2                            ? 2
                                                                                  : 1;
            const RowCoding tones{layout.grey && bits == 8 ? PNG_FILTER_SUB : PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION,
                                  Z_RLE, bits, channels};
            const RowCoding unfiltered{PNG_FILTER_NONE, 4, Z_DEFAULT_STRATEGY, bits, channels};
            EXPECT_TRUE(ours == libpng_image_data(picture, tones) || ours == libpng_image_data(picture, unfiltered));
            picture_free(picture);
        }
    }
}

// The sample compressed two ways side by side, each stopping once the
// other's size decides, chooses as libpng's sizes do: either way round,
// on one thread and on two, for a small and a tall picture, and never
// the first for two codings of one size.
TEST(PngStrips, TheSampleChoosesAsLibpngsSizes) {
    const RowCoding tones{PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_RLE, 8, 1};
    const RowCoding plain{PNG_FILTER_NONE, 4, Z_DEFAULT_STRATEGY, 8, 1};
    const RowCoding packed_tones{PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_RLE, 4, 1};
    const RowCoding packed_plain{PNG_FILTER_NONE, 4, Z_DEFAULT_STRATEGY, 4, 1};
    const RowCoding rgb{PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_RLE, 8, 3};
    const RowCoding rgb_plain{PNG_FILTER_NONE, 4, Z_DEFAULT_STRATEGY, 8, 3};
    struct Case {
        int layout;
        int32_t width;
        int32_t height;
        RowSample sample;
        const RowCoding* first;
        const RowCoding* second;
    };
    const Case cases[] = {
        {3, 120, 90, {1, 1}, &tones, &plain},                  // a palette photograph, whole
        {4, 120, 90, {1, 1}, &tones, &plain},                  // a palette drawing, whole
        {3, 200, 700, {8, 128}, &tones, &plain},               // banded, the last band cut short
        {4, 200, 700, {8, 128}, &tones, &plain},               //
        {5, 301, 300, {8, 128}, &packed_tones, &packed_plain}, // 16 colours, packed
        {0, 160, 260, {8, 128}, &rgb, &rgb_plain},             // colour
        {3, 1200, 250, {1, 1}, &tones, &plain},                // large enough for a thread each
        {4, 1200, 250, {1, 1}, &tones, &plain},                //
        {3, 1200, 250, {1, 1}, &plain, &plain},                //
        {3, 200, 300, {8, 128}, &tones, &tones},               // one size
        {5, 301, 300, {8, 128}, &packed_plain, &packed_plain}, //
    };
    for (const Case& test : cases) {
        Picture* picture = make_picture(LAYOUTS[test.layout], test.width, test.height);
        const size_t first = libpng_sample_size(picture, *test.first, test.sample);
        const size_t second = libpng_sample_size(picture, *test.second, test.sample);
        for (const int threads : {1, 0}) {
            png_strips_allowed(threads);
            SCOPED_TRACE(std::string(LAYOUTS[test.layout].name) + (threads ? ", threads" : ", one thread"));
            EXPECT_EQ(png_sample_smaller(picture, test.first, test.second, &test.sample), first < second ? 1 : 0);
            EXPECT_EQ(png_sample_smaller(picture, test.second, test.first, &test.sample), second < first ? 1 : 0);
        }
        png_strips_allowed(1);
        picture_free(picture);
    }
}

// Each allocation of a sample's trials failed in turn, with a sample large
// enough for a thread each: the unfiltered coding is chosen (as when any
// trial fails), and no block is left behind.
TEST(PngStrips, EveryFailedAllocationOfTheSampleChoosesCleanly) {
    const RowCoding tones{PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_RLE, 8, 1};
    const RowCoding plain{PNG_FILTER_NONE, 4, Z_DEFAULT_STRATEGY, 8, 1};
    const RowSample whole{1, 1};
    Picture* picture = make_picture(LAYOUTS[3], 1200, 250);
    const int smaller = png_sample_smaller(picture, &tones, &plain, &whole);
    ASSERT_EQ(smaller, 1);
    const long long blocks = heap_blocks_in_use();
    bool fired = true;
    for (long long n = 1; fired && n < 1000; ++n) {
        fault_arm(FAULT_HEAP_ALLOC, n);
        const int result = png_sample_smaller(picture, &tones, &plain, &whole);
        fired = fault_fired(FAULT_HEAP_ALLOC) != 0;
        fault_reset();
        EXPECT_EQ(result, fired ? 0 : smaller) << "allocation " << n;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << "allocation " << n;
    }
    EXPECT_FALSE(fired);
    picture_free(picture);
}

} // namespace
