// pcxconv's PNG outputs of palette pictures: a drawing's rows go unfiltered,
// a photograph's through the row filters, whichever compresses smaller,
// for a small picture (compressed whole to choose) and a large one (from a
// sample of its rows); the pixels come back either way. The other choice is
// made here with libpng, to show that the one taken is the smaller.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/pcxconv/pcxconv_files.h"
#include "tests/support/png_reader.h"

namespace {

// A palette of smooth colours, none grey, so that the picture keeps its palette.
Bytes ramp_palette() {
    Bytes palette;
    for (int i = 0; i < 256; ++i) {
        palette.insert(palette.end(),
                       {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    }
    return palette;
}

// Random entries repeating every 61 pixels, each row shifted: long repeats
// far apart, which filtering hides.
std::vector<Bytes> drawing_rows(int width, int height) {
    std::mt19937 random(7);
    Bytes tile(61);
    for (uint8_t& value : tile) {
        value = static_cast<uint8_t>(random());
    }
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            rows[y][x] = tile[(x + 7 * y) % tile.size()];
        }
    }
    return rows;
}

// Neighbouring entries a little apart, each row drifting from the one above.
std::vector<Bytes> photograph_rows(int width, int height) {
    std::mt19937 random(11);
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int above = y > 0 ? rows[y - 1][x] : 128;
            const int left = x > 0 ? rows[y][x - 1] : above;
            const int value = (above + left) / 2 + static_cast<int>(random() % 5) - 2;
            rows[y][x] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    return rows;
}

// The filter byte of every row of an 8-bit PNG `width` pixels wide.
std::vector<int> row_filters(const Bytes& png, int width) {
    Bytes compressed;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = static_cast<size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            compressed.insert(compressed.end(), png.begin() + static_cast<long>(at) + 8,
                              png.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    Bytes rows(1 << 24);
    uLongf size = rows.size();
    if (uncompress(rows.data(), &size, compressed.data(), compressed.size()) != Z_OK) {
        return {};
    }
    std::vector<int> filters;
    for (size_t at = 0; at < size; at += static_cast<size_t>(width) + 1) {
        filters.push_back(rows[at]);
    }
    return filters;
}

void append_bytes(png_structp png, png_bytep bytes, size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + size);
}

// The size of the picture's PNG written by libpng with the other choice:
// the filters libpng picks and zlib's run-length strategy, or no filter.
size_t png_size_with(const std::vector<Bytes>& rows, const Bytes& palette, bool filtered) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows[0].size()), static_cast<png_uint_32>(rows.size()), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette.data()), 256);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    if (filtered) {
        png_set_compression_strategy(png, Z_RLE);
    }
    png_write_info(png, info);
    for (const Bytes& row : rows) {
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

struct FilterCase {
    const char* name;
    std::vector<Bytes> (*rows)(int width, int height);
    int width;
    int height;
    bool filtered;
};

const FilterCase CASES[] = {
    {"small_drawing", drawing_rows, 320, 200, false},
    {"large_drawing", drawing_rows, 640, 480, false},
    {"small_photograph", photograph_rows, 320, 200, true},
    {"large_photograph", photograph_rows, 640, 480, true},
};

TEST(PcxconvPngFilters, TheSmallerCodingIsTakenAndThePixelsComeBack) {
    const Bytes palette = ramp_palette();
    for (const FilterCase& test : CASES) {
        SCOPED_TRACE(test.name);
        ScratchDir folder;
        const std::vector<Bytes> rows = test.rows(test.width, test.height);
        write_bytes(folder.file("in.pcx"),
                    make_pcx(make_header(5, 8, 1, test.width, test.height, test.width), rows, &palette));
        const ProgramRun run = pcxconv_in(folder, {"in.pcx", "out.png"});
        ASSERT_EQ(run.status, 0) << run.err;

        Bytes rgb;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_rgb(folder.file("out.png"), &rgb, &width, &height));
        ASSERT_EQ(width, test.width);
        ASSERT_EQ(height, test.height);
        Bytes expected;
        for (const Bytes& row : rows) {
            for (const uint8_t entry : row) {
                expected.insert(expected.end(), palette.begin() + 3 * entry, palette.begin() + 3 * entry + 3);
            }
        }
        EXPECT_EQ(rgb, expected);

        const Bytes png = read_bytes(folder.file("out.png"));
        const std::vector<int> filters = row_filters(png, test.width);
        ASSERT_EQ(filters.size(), rows.size());
        const bool any_filtered =
            std::any_of(filters.begin(), filters.end(), [](int filter) { return filter != PNG_FILTER_VALUE_NONE; });
        EXPECT_EQ(any_filtered, test.filtered);
        EXPECT_LT(png.size(), png_size_with(rows, palette, !test.filtered));
    }
}

} // namespace
