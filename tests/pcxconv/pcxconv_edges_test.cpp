// pcxconv at the edges of its choices: the largest PNG a PCX file holds
// (32766 pixels a side) and the smallest it refuses, and a palette that is a
// ramp of one colour but not of grey, which must stay a palette in the PNG.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "pcximg/picture/picture.h"
#include "tests/support/png_reader.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

// The IHDR chunk comes first, so the signature (8 bytes), chunk length (4), chunk name (4), width
// (4), height (4) and bit depth (1) stand before this byte: 8 + 4 + 4 + 4 + 4 + 1 = 25.
constexpr int PNG_COLOUR_TYPE_BYTE = 25; // in the IHDR chunk, after the signature
constexpr uint8_t PNG_GREY = 0;
constexpr uint8_t PNG_PALETTE = 3;

// Runs in the scratch folder, so the tests can pass bare file names and the error text checked
// below quotes them without a path.
ProgramRun pcxconv(const ScratchDir& folder, const std::vector<std::string>& arguments) {
    return run_in_folder("pcxconv", folder.path, arguments);
}

// A grey PNG written by libpng's own simple writer.
void write_grey_png(const std::string& path, int width, int height) {
    png_image image;
    // libpng wants the structure zeroed, its opaque pointer null, before the other fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    Bytes pixels(static_cast<size_t>(width) * height);
    for (size_t at = 0; at < pixels.size(); ++at) {
        pixels[at] = static_cast<uint8_t>(at % 3 == 0 ? 255 : 0);
    }
    // A failed ASSERT returns from this helper only, so the calling test is marked failed but runs
    // on. The row stride of 0 tells libpng that the rows are packed without padding.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

TEST(PcxconvEdges, ThePngSidesAPcxFileHoldsAndTheFirstItDoesNot) {
    struct Side {
        int width;
        int height;
        bool converted;
    };
    // The limit is tried on both axes with the other side at 1, which keeps even the largest
    // picture to one line or one column.
    const Side sides[] = {
        {PCX_LARGEST_SIDE, 1, true},
        {1, PCX_LARGEST_SIDE, true},
        {PCX_LARGEST_SIDE + 1, 1, false},
        {1, PCX_LARGEST_SIDE + 1, false},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(std::to_string(side.width) + " x " + std::to_string(side.height));
        ScratchDir folder;
        write_grey_png(folder.file("in.png"), side.width, side.height);
        const ProgramRun run = pcxconv(folder, {"in.png", "out.pcx"});
        if (!side.converted) {
            EXPECT_EQ(run.status, 2);
            // A search from position 0 backwards can match only at the start, so this is a test of
            // the message's prefix.
            EXPECT_EQ(run.err.rfind("ERROR: in.png: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("large"), std::string::npos) << run.err;
            EXPECT_FALSE(file_exists(folder.file("out.pcx")));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        Picture* back = picture_load_pcx(folder.file("out.pcx").c_str());
        ASSERT_NE(back, nullptr);
        // EXPECT rather than ASSERT, so that a wrong size still reaches picture_free.
        EXPECT_EQ(back->width, side.width);
        EXPECT_EQ(back->height, side.height);
        picture_free(back);
    }
}

// A ramp from black that is grey in two components only must keep its
// palette: in 8 bits (the 256-colour trailer) and in 4 (16 header colours).
TEST(PcxconvEdges, OnlyAGreyRampBecomesAGreyPng) {
    struct Ramp {
        const char* title;
        int red, green, blue; // 1: the component rises with the value
        uint8_t colour_type;
    };
    const Ramp ramps[] = {
        {"grey", 1, 1, 1, PNG_GREY},
        {"black to yellow", 1, 1, 0, PNG_PALETTE},
        {"black to magenta", 1, 0, 1, PNG_PALETTE},
        {"black to cyan", 0, 1, 1, PNG_PALETTE},
    };
    for (const int bits : {8, 4}) {
        // One pixel for each palette index, 256 or 16, so that a single line shows the whole ramp.
        const int levels = 1 << bits;
        const int width = levels;
        for (const Ramp& ramp : ramps) {
            SCOPED_TRACE(std::string(ramp.title) + ", " + std::to_string(bits) + " bits");
            Bytes palette(256 * 3, 0);
            for (int i = 0; i < levels; ++i) {
                // Both depths end exactly at 255: at 8 bits the level is the index itself, at 4
                // bits it rises by 17, so index 5 gives 5 * 255 / 15 = 85.
                const auto level = static_cast<uint8_t>(i * 255 / (levels - 1));
                palette[3 * i] = static_cast<uint8_t>(ramp.red * level);
                palette[3 * i + 1] = static_cast<uint8_t>(ramp.green * level);
                palette[3 * i + 2] = static_cast<uint8_t>(ramp.blue * level);
            }
            const int bytes_per_line = (width * bits / 8 + 1) & ~1;
            PcxHeader header = make_header(5, bits, 1, width, 2, bytes_per_line);
            Bytes line(static_cast<size_t>(bytes_per_line), 0);
            for (int x = 0; x < width; ++x) {
                // Packs the pixels from the high bits down. At 4 bits, x = 4 goes to byte 2
                // shifted by 4 and x = 5 to byte 2 unshifted, giving 0x45; at 8 bits the shift is
                // 0 and each pixel has its own byte.
                line[x * bits / 8] = static_cast<uint8_t>(line[x * bits / 8] | x << (8 - bits - x * bits % 8));
            }
            if (bits == 4) {
                std::memcpy(header.header_palette, palette.data(), PCX_HEADER_PALETTE_SIZE);
            }
            ScratchDir folder;
            write_bytes(folder.file("ramp.pcx"), make_pcx(header, {line, line}, bits == 8 ? &palette : nullptr));
            const ProgramRun run = pcxconv(folder, {"ramp.pcx", "ramp.png"});
            ASSERT_EQ(run.status, 0) << run.err;
            const Bytes png = read_bytes(folder.file("ramp.png"));
            ASSERT_GT(png.size(), static_cast<size_t>(PNG_COLOUR_TYPE_BYTE));
            EXPECT_EQ(png[PNG_COLOUR_TYPE_BYTE], ramp.colour_type);
            Bytes rgb;
            int read_width = 0;
            int read_height = 0;
            ASSERT_TRUE(read_png_rgb(folder.file("ramp.png"), &rgb, &read_width, &read_height));
            ASSERT_EQ(read_width, width);
            // Pixel x has the value x, so the first line must equal the palette's first `width`
            // triples. This catches a wrong colour that the colour type alone would not show.
            EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3 * width), Bytes(palette.begin(), palette.begin() + 3 * width));
        }
    }
}

} // namespace
