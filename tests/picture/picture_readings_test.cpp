// The colours the picture layer gives each layout where readers disagree.
#include <gtest/gtest.h>

#include <cstring>

#include "pcximg/format/pc_colours.h"
#include "pcximg/picture/picture.h"
#include "tests/support/picture_fixtures.h"

using namespace pcximg;

namespace {

using Colour = std::vector<uint8_t>;

// Builds a two-line file from each row of a table, loads it and compares the first palette entries
// with the colours listed. A row fixes the version, the layout, some header palette bytes and
// whether a trailer follows, which together decide the colours. The test body gets its row through
// GetParam, and the suite at the end turns each row into a test of its own.
struct ReadingCase {
    const char* title;
    int version;
    HandLayout layout;
    // Header palette bytes set, as (offset, value) pairs; the rest stay 0.
    std::vector<std::pair<int, uint8_t>> header_bytes;
    bool trailer;
    // Expected colours of the first values.
    std::vector<Colour> colours;
};

const Colour BLACK = {0, 0, 0};
const Colour WHITE = {255, 255, 255};

Colour pc(int number) { return Colour(PC_COLOURS[number], PC_COLOURS[number] + 3); }

// In the two-bit rows that set just bytes 0 and 3, the high half of byte 0 numbers the background,
// so 0xF0 expects colour 15, and byte 3 picks the other three. With bytes 4 and 8 set as well the
// header counts as colours: value 1 is then bytes 3 to 5, which are 0x20, 9, 0.
const ReadingCase READINGS[] = {
    {"one_bit_ignores_its_header_palette", 5, {1, 1}, {{0, 200}, {3, 10}, {4, 20}, {5, 30}}, false, {BLACK, WHITE}},
    {"one_bit_with_a_zero_palette", 5, {1, 1}, {}, false, {BLACK, WHITE}},
    {"cga_settings_blue_background_set_1", 5, {2, 1}, {{0, 0x10}, {3, 0x20}}, false, {pc(1), pc(3), pc(5), pc(7)}},
    {"cga_settings_bright_set_0", 5, {2, 1}, {{0, 0xF0}, {3, 0x40}}, false, {pc(15), pc(10), pc(12), pc(14)}},
    {"cga_all_zero_is_the_cga_reading", 5, {2, 1}, {}, false, {pc(0), pc(2), pc(4), pc(6)}},
    {"two_bits_with_colours_in_the_header",
     5,
     {2, 1},
     {{0, 0x10}, {3, 0x20}, {4, 9}, {8, 77}},
     false,
     {{0x10, 0, 0}, {0x20, 9, 0}, {0, 0, 77}, BLACK}},
    {"four_planes_take_the_header", 5, {1, 4}, {{3, 1}, {4, 2}, {5, 3}, {45, 250}}, false, {BLACK, {1, 2, 3}, BLACK}},
    {"version_3_uniform_palette_is_the_default_16", 3, {1, 4}, {}, false, {pc(0), pc(1), pc(2), pc(3)}},
    {"version_3_one_colour_throughout_is_the_default_16", 3, {4, 1}, {}, false, {pc(0), pc(1), pc(2), pc(3)}},
    {"version_5_zero_palette_stays_black", 5, {1, 4}, {}, false, {BLACK, BLACK}},
    {"eight_bits_with_a_trailer", 5, {8, 1}, {}, true, {{0, 255, 0}, {1, 254, 0}, {2, 253, 1}}},
    {"eight_bits_trailer_in_a_version_0_file", 0, {8, 1}, {}, true, {{0, 255, 0}, {1, 254, 0}}},
    {"eight_bits_without_a_trailer_are_grey", 5, {8, 1}, {}, false, {BLACK, {1, 1, 1}, {2, 2, 2}}},
};

struct Readings : testing::TestWithParam<ReadingCase> {};

TEST_P(Readings, GiveTheseColours) {
    const ReadingCase& c = GetParam();
    constexpr int width = 16;
    const int bytes_per_line = ((width * c.layout.bits + 7) / 8 + 1) & ~1;
    PcxHeader header = make_header(c.version, c.layout.bits, c.layout.planes, width, 2, bytes_per_line);
    for (const auto& [offset, value] : c.header_bytes) {
        header.header_palette[offset] = value;
    }
    // Just the two version 3 rows meet this; the version 5 rows without header bytes keep their
    // zeros, on which their expected colours depend.
    if (c.version == 3 && c.header_bytes.empty()) {
        // "One colour throughout": every entry alike, here a mid grey.
        std::memset(header.header_palette, 0x40, sizeof header.header_palette);
    }
    const Bytes trailer = test_trailer();
    Picture* picture =
        load_bytes(hand_file(header, hand_lines(c.layout, width, 2, bytes_per_line), c.trailer ? &trailer : nullptr));
    ASSERT_NE(picture, nullptr);
    // Checks as many entries as the row lists, three bytes each: value 2 is bytes 6 to 8.
    for (size_t value = 0; value < c.colours.size(); ++value) {
        const Colour got(picture->palette + 3 * value, picture->palette + 3 * value + 3);
        EXPECT_EQ(got, c.colours[value]) << "value " << value;
    }
    picture_free(picture);
}

// Titles become test names, so they need to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, Readings, testing::ValuesIn(READINGS),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
