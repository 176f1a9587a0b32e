// Writing pictures as PCX files: every layout read back as written, the
// header palette byte for byte, the lossless choice, and failures that
// leave no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/picture/picture.h"
#include "tests/support/picture_fixtures.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Saves pictures as PCX files, looks at raw header and trailer bytes and loads the files back to
// compare pixels. test_picture fills the pictures for the fixed layouts, which PictureSave checks
// one by one; SaveDetails covers the header palette, refused layouts and size limits; Lossless and
// LosslessEdge let the save choose the layout from the colours it finds. The odd width here makes
// lines need padding.
constexpr int WIDTH = 21;
constexpr int HEIGHT = 6;

// A picture of test values, `value_bits` bits each (indexed) or mixed bytes (RGB, RGBA).
Picture* test_picture(PixelFormat format, int value_bits) {
    Picture* picture = picture_create(WIDTH, HEIGHT, format);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            for (int c = 0; c < pixel_bytes(format); ++c) {
                const uint32_t value = test_value(x, y, format == PixelFormat::INDEXED ? value_bits : 32);
                // Channel c takes byte c of the test value, so alpha comes from bits 24 to 31. An
                // indexed pixel is one byte, so the loop runs once and stores the value itself.
                picture_row(picture, y)[x * pixel_bytes(format) + c] = static_cast<uint8_t>(value >> (8 * c));
            }
        }
    }
    // As many entries as the values can name: 3 bits give 8. value_bits has no effect on RGB and
    // RGBA pictures.
    picture->palette_size = format == PixelFormat::INDEXED ? 1 << value_bits : 0;
    for (int i = 0; i < 256 * 3; ++i) {
        // Fills the whole array, past palette_size too. The product wraps at 256: byte 51 is 255,
        // byte 52 is 260 - 256 = 4.
        picture->palette[i] = static_cast<uint8_t>(i * 5);
    }
    return picture;
}

struct SaveCase {
    PixelFormat format;
    int bits;
    int planes;
};

const SaveCase SAVES[] = {
    {PixelFormat::INDEXED, 1, 1}, {PixelFormat::INDEXED, 1, 2}, {PixelFormat::INDEXED, 1, 3},
    {PixelFormat::INDEXED, 1, 4}, {PixelFormat::INDEXED, 2, 1}, {PixelFormat::INDEXED, 2, 2},
    {PixelFormat::INDEXED, 4, 1}, {PixelFormat::INDEXED, 8, 1}, {PixelFormat::RGB, 8, 3},
    {PixelFormat::RGBA, 8, 4},
};

struct PictureSave : testing::TestWithParam<SaveCase> {
    ScratchDir scratch;
    long long blocks_before = heap_blocks_in_use();
    void TearDown() override { EXPECT_EQ(heap_blocks_in_use(), blocks_before) << "a block was not freed"; }
};

TEST_P(PictureSave, ReadsBackAsWritten) {
    const SaveCase c = GetParam();
    // The value width is the total over the planes: 2 bits in 2 planes make values from 0 to 15,
    // so none is too large for the layout.
    Picture* picture = test_picture(c.format, c.bits * c.planes);
    PcxWriteLayout layout{};
    layout.bits_per_pixel = static_cast<uint8_t>(c.bits);
    layout.planes = static_cast<uint8_t>(c.planes);
    layout.write_trailer = 1;
    const std::string path = scratch.file("out.pcx");
    ASSERT_EQ(picture_save_pcx(picture, &layout, path.c_str()), 1);
    Picture* back = picture_load_pcx(path.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->format, c.format);
    EXPECT_EQ(picture_bytes(back), picture_bytes(picture));
    const Bytes file = read_bytes(path);
    EXPECT_EQ(file[3], c.bits);
    EXPECT_EQ(file[65], c.planes);
    // The field is stored low byte first. At 1 bit 21 pixels need 3 bytes, padded to 4; at 8 bits
    // 21 bytes are padded to 22.
    EXPECT_EQ(file[66] | file[67] << 8, (((WIDTH * c.bits + 7) / 8) + 1) & ~1) << "even bytes per line";
    // write_trailer is set for each layout, yet a trailer is looked for only in this one, whose
    // 256 colours do not fit the 48 header bytes. Its 769 bytes are the marker and 256 colours of
    // 3 bytes.
    const bool trailer = c.bits == 8 && c.planes == 1;
    if (trailer) {
        EXPECT_EQ(0, std::memcmp(back->palette, picture->palette, 768));
        EXPECT_EQ(file[file.size() - 769], PCX_TRAILER_MARKER);
    }
    picture_free(back);
    picture_free(picture);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PictureSave, testing::ValuesIn(SAVES), [](const auto& info) {
    return std::to_string(info.param.bits) + "bits_" + std::to_string(info.param.planes) + "planes";
});

struct SaveDetails : testing::Test {
    ScratchDir scratch;
};

TEST_F(SaveDetails, HeaderPaletteIsWrittenByteForByte) {
    Picture* picture = test_picture(PixelFormat::INDEXED, 2);
    PcxWriteLayout layout{};
    layout.bits_per_pixel = 2;
    layout.planes = 1;
    layout.has_header_palette = 1;
    for (int i = 0; i < 48; ++i) {
        // The bytes all differ, from 0xA0 to 0xCF, so a shifted or reordered palette would show.
        layout.header_palette[i] = static_cast<uint8_t>(0xA0 + i);
    }
    ASSERT_EQ(picture_save_pcx(picture, &layout, scratch.file("cga.pcx").c_str()), 1);
    const Bytes file = read_bytes(scratch.file("cga.pcx"));
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 64), Bytes(layout.header_palette, layout.header_palette + 48));
    EXPECT_EQ(file[0], PCX_MANUFACTURER);
    EXPECT_EQ(file[1], PCX_VERSION_3_0);
    EXPECT_EQ(file[2], PCX_ENCODING_RLE);
    picture_free(picture);
}

TEST_F(SaveDetails, UnusableLayoutsWriteNothing) {
    Picture* indexed = test_picture(PixelFormat::INDEXED, 4);
    Picture* rgb = test_picture(PixelFormat::RGB, 24);
    struct Refused {
        const Picture* picture;
        int bits;
        int planes;
    };
    // Indexed pixels do not go into 3 bits, the three 8-bit planes of RGB, two planes of 4 bits,
    // or five planes. RGB pixels do not go into palette layouts, nor into four 8-bit planes, which
    // would need an alpha channel.
    const Refused refused[] = {{indexed, 3, 1}, {indexed, 8, 3}, {indexed, 4, 2}, {indexed, 1, 5},
                               {rgb, 8, 1},     {rgb, 8, 4},     {rgb, 1, 4}};
    for (const Refused& r : refused) {
        PcxWriteLayout layout{};
        layout.bits_per_pixel = static_cast<uint8_t>(r.bits);
        layout.planes = static_cast<uint8_t>(r.planes);
        EXPECT_EQ(picture_save_pcx(r.picture, &layout, scratch.file("no.pcx").c_str()), 0) << r.bits << "x" << r.planes;
        EXPECT_FALSE(file_exists(scratch.file("no.pcx")));
    }
    // This layout suits the RGB picture, so the missing folder is the sole reason left for the
    // save to fail.
    PcxWriteLayout fine{};
    fine.bits_per_pixel = 8;
    fine.planes = 3;
    EXPECT_EQ(picture_save_pcx(rgb, &fine, scratch.file("missing-folder/x.pcx").c_str()), 0);
    picture_free(indexed);
    picture_free(rgb);
}

// 32766 pixels a side are the most a PCX file holds (its 16-bit window and
// line fields); one more is refused, and no file is left.
TEST_F(SaveDetails, PicturesLargerThanAPcxFileAreRefused) {
    struct Side {
        int32_t width;
        int32_t height;
        // Serves both as the expected return value and as whether a file should exist afterwards.
        int written;
    };
    const Side sides[] = {
        {PCX_LARGEST_SIDE, 1, 1},
        {1, PCX_LARGEST_SIDE, 1},
        {PCX_LARGEST_SIDE + 1, 1, 0},
        {1, PCX_LARGEST_SIDE + 1, 0},
    };
    // One byte a pixel makes the line length the width: 32766 is even and stays, while 32767 would
    // be padded to 32768, past a signed 16-bit number.
    PcxWriteLayout eight_bits{};
    eight_bits.bits_per_pixel = 8;
    eight_bits.planes = 1;
    for (const Side& side : sides) {
        SCOPED_TRACE(std::to_string(side.width) + " x " + std::to_string(side.height));
        Picture* picture = picture_create(side.width, side.height, PixelFormat::INDEXED);
        ASSERT_NE(picture, nullptr);
        // Two entries, the second of them (bytes 3 to 5) white and used by the first pixel.
        picture->palette_size = 2;
        std::memset(picture->palette + 3, 0xFF, 3);
        picture->pixels[0] = 1;
        const std::string lossless = scratch.file("lossless.pcx");
        const std::string chosen = scratch.file("chosen.pcx");
        EXPECT_EQ(picture_save_pcx_lossless(picture, lossless.c_str()), side.written);
        EXPECT_EQ(picture_save_pcx(picture, &eight_bits, chosen.c_str()), side.written);
        for (const std::string& path : {lossless, chosen}) {
            EXPECT_EQ(file_exists(path), side.written == 1) << path;
            if (side.written == 1) {
                Picture* back = picture_load_pcx(path.c_str());
                ASSERT_NE(back, nullptr) << path;
                EXPECT_EQ(back->width, side.width);
                EXPECT_EQ(back->height, side.height);
                picture_free(back);
            }
            // Both names are used again for the next size, where a leftover file would make a
            // refused save look as if it had written one.
            std::remove(path.c_str());
        }
        picture_free(picture);
    }
}

// What the lossless choice makes of a picture of so many colours.
struct LosslessCase {
    const char* title;
    // 0 stands for a different colour in each pixel.
    int colours;      // distinct colours, spread over the picture
    bool black_white; // the colours are black and white
    bool transparent; // one pixel half transparent
    int bits;         // the layout expected
    int planes;
};

// Two colours other than black and white take two planes because a one-bit picture loads as black
// and white whatever its header palette says. Past 16 colours the 48 header bytes are full and the
// 8-bit layout with its trailer takes over. A pixel that is not opaque needs the fourth 8-bit
// plane, however few the colours.
const LosslessCase LOSSLESS[] = {
    {"black_and_white_in_one_bit", 2, true, false, 1, 1},
    {"two_colours_in_two_planes", 2, false, false, 1, 2},
    {"four_colours_in_two_planes", 4, false, false, 1, 2},
    {"sixteen_colours_in_four_planes", 16, false, false, 1, 4},
    {"two_hundred_colours_in_eight_bits", 200, false, false, 8, 1},
    {"thousands_of_colours_in_three_planes", 0, false, false, 8, 3},
    {"transparency_in_four_planes", 16, false, true, 8, 4},
};

struct Lossless : testing::TestWithParam<LosslessCase> {
    ScratchDir scratch;
};

TEST_P(Lossless, ChoosesTheLayoutAndKeepsEveryColour) {
    const LosslessCase& c = GetParam();
    constexpr int width = 64;
    constexpr int height = 48;
    Picture* picture = picture_create(width, height, c.transparent ? PixelFormat::RGBA : PixelFormat::RGB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = picture_row(picture, y) + x * pixel_bytes(picture->format);
            // Long stretches of one colour, as a drawing has.
            const int index = c.colours > 0 ? (x / 8 + y / 4 * 3) % c.colours : x * height + y;
            if (c.black_white) {
                std::memset(pixel, index ? 255 : 0, 3);
            } else {
                // Distinct indices give distinct colours: 37 is odd, so two indices share a red
                // only when they lie a multiple of 256 apart, and then blue differs, as 3071 >> 4
                // is 191 and does not wrap.
                pixel[0] = static_cast<uint8_t>(index * 37);
                pixel[1] = static_cast<uint8_t>(index * 11 + 5);
                pixel[2] = static_cast<uint8_t>(index >> 4);
            }
            if (c.transparent) {
                // One pixel in the whole picture, at x 3 and y 2, has to be enough to rule out the
                // layouts without alpha.
                pixel[3] = x == 3 && y == 2 ? 128 : 255;
            }
        }
    }
    const std::string path = scratch.file("lossless.pcx");
    ASSERT_EQ(picture_save_pcx_lossless(picture, path.c_str()), 1);
    const Bytes file = read_bytes(path);
    EXPECT_EQ(file[3], c.bits);
    EXPECT_EQ(file[65], c.planes);
    Picture* back = picture_load_pcx(path.c_str());
    ASSERT_NE(back, nullptr);
    // A palette layout loads as indexed, so its pixels are turned into colours before they are
    // compared; the format check then also shows whether alpha was kept.
    Picture* colours = picture_as_rgb(back);
    EXPECT_EQ(colours->format, picture->format);
    EXPECT_EQ(picture_bytes(colours), picture_bytes(picture));
    picture_free(colours);
    picture_free(back);
    picture_free(picture);
}

INSTANTIATE_TEST_SUITE_P(Colours, Lossless, testing::ValuesIn(LOSSLESS),
                         [](const auto& info) { return std::string(info.param.title); });

// The edge of the 8-bit layout: 256 colours, indexed or RGB, are the most a
// trailer holds (8 bits, the 256-colour trailer, no 24 bits); one more needs
// three planes. Every value appears, each once, in a picture of 257 pixels.
// 256 distinct colours from the index's byte, and a 257th apart from them.
void edge_colour(int index, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(index);
    rgb[1] = static_cast<uint8_t>(255 - index);
    // Index 256 wraps to red 0 and green 255, the same as index 0, so blue alone keeps them apart:
    // 7 against 0.
    rgb[2] = static_cast<uint8_t>(index == 256 ? 7 : index / 2);
}

TEST(LosslessEdge, TwoHundredFiftySixColoursKeepEightBitsAndTheTrailer) {
    struct Edge {
        PixelFormat format;
        int colours;
        int planes;
    };
    const Edge edges[] = {{PixelFormat::INDEXED, 256, 1}, {PixelFormat::RGB, 256, 1}, {PixelFormat::RGB, 257, 3}};
    ScratchDir scratch;
    for (const Edge& edge : edges) {
        SCOPED_TRACE(std::to_string(edge.colours) + (edge.format == PixelFormat::INDEXED ? " indexed" : " RGB"));
        Picture* picture = picture_create(257, 1, edge.format);
        for (int x = 0; x < 257; ++x) {
            // With 256 colours the last pixel takes index 0 again; with 257 no index repeats, one
            // colour more than a trailer holds.
            const int index = x % edge.colours;
            if (edge.format == PixelFormat::INDEXED) {
                picture->pixels[x] = static_cast<uint8_t>(index);
            } else {
                edge_colour(index, picture->pixels + 3 * x);
            }
        }
        if (edge.format == PixelFormat::INDEXED) {
            for (int i = 0; i < 256; ++i) {
                edge_colour(i, picture->palette + 3 * i);
            }
            picture->palette_size = 256;
        }
        const std::string path = scratch.file("edge.pcx");
        ASSERT_EQ(picture_save_pcx_lossless(picture, path.c_str()), 1);
        const Bytes file = read_bytes(path);
        EXPECT_EQ(file[3], 8);
        EXPECT_EQ(file[65], edge.planes);
        // The size is compared first, since the subtraction below would wrap in a shorter file and
        // index out of range.
        const bool trailer = file.size() > PCX_HEADER_SIZE + PCX_TRAILER_SIZE &&
                             file[file.size() - PCX_TRAILER_SIZE] == PCX_TRAILER_MARKER;
        EXPECT_EQ(trailer, edge.planes == 1);
        Picture* back = picture_load_pcx(path.c_str());
        ASSERT_NE(back, nullptr);
        Picture* colours = picture_as_rgb(back);
        // The original is converted too, because an indexed picture holds palette indices while
        // the comparison is of colours.
        Picture* expected = picture_as_rgb(picture);
        EXPECT_EQ(picture_bytes(colours), picture_bytes(expected));
        picture_free(expected);
        picture_free(colours);
        picture_free(back);
        picture_free(picture);
    }
}

} // namespace
