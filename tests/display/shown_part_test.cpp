// display_image on files wider and taller than the screen: only the part the
// screen shows is stored, the rest is walked. The screen must be what the
// file's top-left corner alone shows, and a file damaged or cut short where
// nothing is shown must fail exactly where it fails when every byte is decoded.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pcximg/screen/adapter.h"
#include "tests/display/display_fixture.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

struct LayoutCase {
    const char* name;
    CardKind card;
    int16_t mode;
    int bits_per_pixel;
    int planes;
    int shown_bytes;    // of each plane, the screen's width
    int bytes_per_line; // of the wide file
};

// One layout each, the wide file's lines well beyond the screen's.
constexpr LayoutCase LAYOUTS[] = {
    {"CGA", CARD_VGA, 4, 2, 1, 80, 250},
    {"planar", CARD_VGA, 16, 1, 4, 80, 150},
    {"256-colour", CARD_VGA, VGA256_MODE, 8, 1, 320, 700},
    {"Hercules", CARD_HERCULES, HERCULES_MODE, 1, 1, 90, 188},
};

constexpr int EXTRA_LINES = 30; // lines of the wide file below the screen

// The items of one decoded line of `length` bytes: runs of 1-63 bytes, so
// that runs cross the edge of what is shown, the end of each plane and the
// end of the line at changing places. Each item is a pair, even for one byte.
Bytes line_items(uint32_t seed, int length, Bytes* decoded) {
    std::mt19937 random(seed);
    Bytes items;
    decoded->clear();
    while (static_cast<int>(decoded->size()) < length) {
        const int count = 1 + static_cast<int>(random() % 63);
        const auto value = static_cast<uint8_t>(random());
        items.push_back(static_cast<uint8_t>(0xC0 | count));
        items.push_back(value);
        decoded->insert(decoded->end(), static_cast<size_t>(count), value);
    }
    // A run reaching past the line's end is cut there.
    decoded->resize(static_cast<size_t>(length));
    return items;
}

struct WideFile {
    Bytes bytes;               // the whole file
    size_t line_end[64];       // where the items of each of the lines the test cuts in end
    std::vector<Bytes> corner; // each screen line's shown bytes, plane after plane
};

// A file of `height` lines in the layout. Version 2: the header's palette,
// no trailer, which a file cut short would lose.
WideFile wide_file(const LayoutCase& layout, int height) {
    const int pixels = layout.bytes_per_line * 8 / layout.bits_per_pixel;
    const PcxHeader header =
        header_spanning(2, layout.bits_per_pixel, layout.planes, 0, pixels - 1, 0, height - 1, layout.bytes_per_line);
    WideFile file{header_bytes(header), {}, {}};
    const int length = layout.planes * layout.bytes_per_line;
    for (int n = 0; n < height; ++n) {
        Bytes decoded;
        const Bytes items = line_items(static_cast<uint32_t>(n) * 977 + 5, length, &decoded);
        file.bytes.insert(file.bytes.end(), items.begin(), items.end());
        if (n < 64) {
            file.line_end[n] = file.bytes.size();
        }
        Bytes shown;
        for (int p = 0; p < layout.planes; ++p) {
            const auto from = decoded.begin() + p * layout.bytes_per_line;
            shown.insert(shown.end(), from, from + layout.shown_bytes);
        }
        file.corner.push_back(shown);
    }
    return file;
}

// The file of the wide file's top-left corner, `lines` of its screen lines.
Bytes corner_file(const LayoutCase& layout, const WideFile& wide, int lines) {
    const int pixels = layout.shown_bytes * 8 / layout.bits_per_pixel;
    const PcxHeader header =
        header_spanning(2, layout.bits_per_pixel, layout.planes, 0, pixels - 1, 0, lines - 1, layout.shown_bytes);
    const std::vector<Bytes> lines_shown(wide.corner.begin(), wide.corner.begin() + lines);
    return make_pcx(header, lines_shown);
}

using ShownPart = DisplayTest;

// Shows `bytes` as a file on a freshly set mode; returns the result and
// the status, and leaves the screen.
int show(ShownPart* test, const LayoutCase& layout, const Bytes& bytes, Status* status) {
    test->power_on(layout.card);
    EXPECT_NE(set_display_mode(layout.mode), 0);
    const std::string path = test->put("shown.pcx", bytes);
    return display_image(path.c_str(), layout.mode, 0, status);
}

TEST_F(ShownPart, AWideTallFileShowsWhatItsCornerAloneShows) {
    for (const LayoutCase& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        const VideoMode* row = find_video_mode(layout.mode);
        const WideFile wide = wide_file(layout, row->screen_height + EXTRA_LINES);
        Status status = Status::NO_MEMORY;
        ASSERT_EQ(show(this, layout, corner_file(layout, wide, row->screen_height), &status), 1);
        const std::vector<Bytes> expected = screen_memory(row);
        ASSERT_EQ(show(this, layout, wide.bytes, &status), 1);
        EXPECT_EQ(status, Status::OK);
        EXPECT_TRUE(screen_memory(row) == expected);
    }
}

TEST_F(ShownPart, ACutWhereNothingIsShownFailsWithTheLinesAboveOnScreen) {
    for (const LayoutCase& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        const VideoMode* row = find_video_mode(layout.mode);
        const int height = row->screen_height + EXTRA_LINES;
        const WideFile wide = wide_file(layout, height);
        const size_t data_start = PCX_HEADER_SIZE;
        const size_t last_line_start = data_start + (wide.bytes.size() - data_start) * (height - 1) / height;
        struct Cut {
            const char* where;
            size_t size;     // bytes of the file kept
            int lines_shown; // screen lines that must be on the screen
        };
        // Inside line 5 (counting from 0), right of its shown bytes (the
        // last items of its last plane lie right of the screen) and in its
        // first item, and below the screen: in a value byte, and mid-line.
        const Cut cuts[] = {
            {"right of the shown part", wide.line_end[5] - 1, 5},
            {"right of the shown part, between items", wide.line_end[5] - 2, 5},
            {"in a shown item", wide.line_end[4] + 1, 5},
            {"below the screen, in a value byte", wide.bytes.size() - 1, row->screen_height},
            {"below the screen, mid-line", last_line_start, row->screen_height},
        };
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.where);
            const Bytes cut_bytes(wide.bytes.begin(), wide.bytes.begin() + static_cast<ptrdiff_t>(cut.size));
            Status status = Status::OK;
            ASSERT_EQ(show(this, layout, corner_file(layout, wide, cut.lines_shown), &status), 1);
            const std::vector<Bytes> expected = screen_memory(row);
            EXPECT_EQ(show(this, layout, cut_bytes, &status), 0);
            EXPECT_EQ(status, Status::CUT_SHORT);
            EXPECT_TRUE(screen_memory(row) == expected);
        }
    }
}

} // namespace
