// prepare_display: the line geometry, page and handler it chooses for each
// mode, and the palette it selects.
#include <gtest/gtest.h>

#include "pc/video/mode_table.h"
#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"
#include "tests/display/display_fixture.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

struct GeometryCase {
    int16_t mode;
    int x_min;
    int x_max;
    int line_bytes;
    uint16_t mask;
};

using DisplayGeometry = DisplayTest;

TEST_F(DisplayGeometry, WidthsAndMasksPerMode) {
    const GeometryCase cases[] = {
        {6, 0, 99, 13, 0xF0},  // 100 pixels
        {4, 0, 100, 26, 0xC0}, // 101 pixels
        {5, 0, 2, 1, 0xFC},    // 3 pixels, 2 bits each
        {4, 0, 319, 80, 0xFF},
        {4, 0, 320, 80, 0xFF}, // wider than the screen
        {6, 0, 639, 80, 0xFF},
        {18, 0, 639, 80, 0xFF},
        {18, 0, 799, 80, 0xFF}, // the right 160 pixels are not shown
        {17, 0, 0, 1, 0x80},
        {16, 0, 3, 1, 0xF0},
        {15, 0, 6, 1, 0xFE},
        {14, 0, 637, 80, 0xFC},
        {13, 0, 319, 40, 0xFF}, // mode 13 keeps the 40-byte BIOS line
        {13, 0, 639, 40, 0xFF},
        {13, 0, 312, 40, 0x80},
        {19, 0, 99, 100, 0},
        {19, 0, 999, 320, 0},
        {HERCULES_MODE, 0, 719, 90, 0xFF},
        {HERCULES_MODE, 0, 1000, 90, 0xFF},
        {18, 100, 199, 13, 0xF0}, // x_min not 0: only the width counts
        {18, -50, 49, 13, 0xF0},
        {18, 10, 5, 80, 0xFF}, // negative width: the mode's limit
        {4, 10, 5, 80, 0xFF},
        {19, 0, -2, 320, 0},
        {18, 0, 32767, 80, 0xFF},     // the largest positive width
        {18, -32768, 32767, 0, 0xFF}, // 65536 pixels wrap to 0 in 16 bits
        {18, 5, 4, 0, 0xFF},          // width 0
        {19, 5, 4, 0, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.x_min << ".." << c.x_max);
        const std::string path = put("g.pcx", header_bytes(header_spanning(2, 1, 4, c.x_min, c.x_max, 0, 0, 80)));
        int prepared = 0;
        ImageFile* image = open_prepared(path, c.mode, 0, &prepared);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(prepared, 1);
        EXPECT_EQ(image->line_bytes, c.line_bytes);
        EXPECT_EQ(image->last_byte_mask, c.mask);
        EXPECT_EQ(image->mode, find_video_mode(c.mode));
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(DisplayGeometry, PagesAndHandlersPerMode) {
    struct PageCase {
        int16_t mode;
        int16_t page;
        uint16_t page_paragraphs;
        LineHandler handler;
    };
    const PageCase cases[] = {
        {4, 1, 0, show_line_cga},
        {5, 0, 0, show_line_cga},
        {6, 3, 0, show_line_cga},
        {13, 1, 0x200, show_line_planar},
        {13, 7, 0xE00, show_line_planar},
        {14, 1, 0x400, show_line_planar},
        {15, 1, 0x800, show_line_planar},
        {16, 1, 0x800, show_line_planar},
        {16, 0x20, 0, show_line_planar}, // 20h x 800h wraps to 0
        {16, -1, 0xF800, show_line_planar},
        {17, 1, 0, show_line_planar},
        {18, 1, 0, show_line_planar},
        {19, 1, 0, show_line_vga256},
        {HERCULES_MODE, 0, 0, show_line_hercules},
        {HERCULES_MODE, 1, 0x800, show_line_hercules}, // B000h + 800h = B800h
    };
    const std::string path = put("p.pcx", header_bytes(make_header(2, 1, 1, 8, 1, 2)));
    for (const PageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page);
        int prepared = 0;
        ImageFile* image = open_prepared(path, c.mode, c.page, &prepared);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(prepared, 1);
        EXPECT_EQ(image->page_paragraphs, c.page_paragraphs);
        EXPECT_EQ(image->line_handler, c.handler);
        EXPECT_EQ(image->mode, find_video_mode(c.mode));
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(DisplayGeometry, RefusesModesWithoutGeometryAndInvalidHeaders) {
    const std::string good = put("good.pcx", header_bytes(make_header(5, 1, 4, 8, 1, 2)));
    for (int16_t mode : {-1, 0, 3, 7, 12, 20, 254, 256, -13}) {
        SCOPED_TRACE(mode);
        int prepared = 1;
        ImageFile* image = open_prepared(good, mode, 0, &prepared);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(prepared, 0);
        // The header was read all the same.
        EXPECT_EQ(image->header.manufacturer, PCX_MANUFACTURER);
        EXPECT_EQ(image_close(image), 1);
    }

    PcxHeader bad_manufacturer = make_header(5, 1, 4, 8, 1, 2);
    bad_manufacturer.manufacturer = 11;
    PcxHeader bad_encoding = make_header(5, 1, 4, 8, 1, 2);
    bad_encoding.encoding = 0;
    const Bytes short_header(PCX_HEADER_SIZE - 1, PCX_MANUFACTURER);
    for (const Bytes& file : {header_bytes(bad_manufacturer), header_bytes(bad_encoding), short_header}) {
        int prepared = 1;
        ImageFile* image = open_prepared(put("bad.pcx", file), 18, 0, &prepared);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(prepared, 0);
        EXPECT_EQ(image_close(image), 1);
    }
}

Bytes numbered_trailer() {
    Bytes trailer(PCX_TRAILER_PALETTE_SIZE);
    for (size_t at = 0; at < trailer.size(); ++at) {
        trailer[at] = static_cast<uint8_t>(at * 7);
    }
    return trailer;
}

TEST_F(DisplayGeometry, TrailerReadOnlyForVersionFiveInMode19) {
    const Bytes trailer = numbered_trailer();
    const PcxHeader header = make_header(5, 8, 1, 4, 1, 4);
    const std::string with_trailer = put("t.pcx", make_pcx(header, {Bytes(4, 1)}, &trailer));

    int prepared = 0;
    ImageFile* image = open_prepared(with_trailer, 19, 0, &prepared);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(image->has_vga_palette, 1);
    EXPECT_EQ(Bytes(image->palette, image->palette + PCX_TRAILER_PALETTE_SIZE), trailer);
    EXPECT_EQ(image_close(image), 1);

    // Mode 18 keeps the header palette of the same file.
    image = open_prepared(with_trailer, 18, 0, &prepared);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(image->has_vga_palette, 0);
    EXPECT_EQ(image->palette, image->header.header_palette);
    EXPECT_EQ(image_close(image), 1);

    // Another version is never searched, in mode 19 either.
    PcxHeader version_2 = header;
    version_2.version = 2;
    image = open_prepared(put("v2.pcx", make_pcx(version_2, {Bytes(4, 1)}, &trailer)), 19, 0, &prepared);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(image->has_vga_palette, 0);
    EXPECT_EQ(image->palette, image->header.header_palette);
    EXPECT_EQ(image_close(image), 1);

    // A version-5 file too short to hold a trailer cannot be shown in mode 19 ...
    const std::string short_file = put("short.pcx", make_pcx(header, {Bytes(4, 1)}));
    image = open_prepared(short_file, 19, 0, &prepared);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(image_close(image), 1);
    // ... but in mode 18 the trailer is not looked for.
    image = open_prepared(short_file, 18, 0, &prepared);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(image_close(image), 1);
}

// The library's mode table and the emulated cards' own must agree on which
// card has each mode, its screen and line stride, and how an EGA's monitor
// reads its colours; and every graphics mode of a card has a row.
TEST(VideoModes, AgreeWithTheEmulatedCards) {
    for (const CardKind card : {CARD_VGA, CARD_EGA, CARD_CGA, CARD_HERCULES}) {
        for (int mode = 0; mode <= HERCULES_MODE; ++mode) {
            SCOPED_TRACE(testing::Message() << "card " << card << " mode " << mode);
            const ModeSetup* setup = mode_setup(card, static_cast<int16_t>(mode));
            const VideoMode* row = find_video_mode(static_cast<int16_t>(mode));
            if (row == nullptr) {
                EXPECT_TRUE(setup == nullptr || !mode_is_graphics(setup));
                continue;
            }
            ASSERT_EQ(setup != nullptr, mode_on_adapter(row, adapter_kind_of_card(card)) == 1);
            if (setup == nullptr) {
                continue;
            }
            EXPECT_EQ(setup->width, row->screen_width);
            EXPECT_EQ(setup->height, row->screen_height);
            EXPECT_EQ(setup->bytes_per_line, row->line_stride);
            if (card == CARD_EGA) {
                EXPECT_EQ(setup->ega_monitor != EGA_MONITOR_200_LINES, row->six_bit_colour_codes);
                EXPECT_EQ(setup->ega_monitor == EGA_MONITOR_MONO, row->monochrome_monitor);
            }
        }
    }
}

} // namespace
