// The display line handlers: where each mode's lines land in video memory,
// what they mask, and that nothing outside the line buffer or the mode's
// window is ever touched.
#include <gtest/gtest.h>

#include <vector>

#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"
#include "tests/display/display_fixture.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

constexpr uint32_t PLANAR_WINDOW_FIRST = 0xA0000;
constexpr int PLANES = 4;

// Nonzero bytes that differ from plane to plane and along the line.
Bytes plane_pattern(int plane, int count) {
    Bytes bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(((plane & 3) << 6 | i % 63) + 1);
    }
    return bytes;
}

// The line buffer of `planes` planes of bytes_per_line bytes each.
Bytes line_buffer(int planes, int bytes_per_line) {
    Bytes buffer;
    for (int p = 0; p < planes; ++p) {
        const Bytes part = plane_pattern(p, bytes_per_line);
        buffer.insert(buffer.end(), part.begin(), part.end());
    }
    return buffer;
}

// Expects `written` (one entry per plane, or one) at segment:offset and
// zeros everywhere else.
void expect_only(const VideoMode* row, uint16_t segment, uint16_t offset, const std::vector<Bytes>& written) {
    const std::vector<Bytes> memory = screen_memory(row);
    const uint32_t start =
        segment * 16u + offset - (row->layout == VideoLayout::PLANAR ? PLANAR_WINDOW_FIRST : row->segment * 16u);
    for (size_t p = 0; p < memory.size(); ++p) {
        Bytes expected(memory[p].size(), 0);
        if (p < written.size()) {
            std::copy(written[p].begin(), written[p].end(), expected.begin() + start);
        }
        for (size_t at = 0; at < expected.size(); ++at) {
            if (memory[p][at] != expected[at]) {
                ADD_FAILURE() << "plane " << p << " byte " << std::hex << at << ": " << int(memory[p][at])
                              << ", expected " << int(expected[at]);
                return;
            }
        }
    }
}

void expect_blank(const VideoMode* row) { expect_only(row, row->segment, 0, {}); }

struct LineCase {
    CardKind adapter;
    int16_t mode;
    int16_t page;
    int width;
    int16_t line;
    bool shown;
    uint16_t segment;
    uint16_t offset;
};

using DisplayHandlers = DisplayTest;

TEST_F(DisplayHandlers, LineAddressesPerMode) {
    const LineCase cases[] = {
        {CARD_CGA, 4, 0, 101, 7, true, 0xB800, 0x20F0},
        {CARD_CGA, 5, 0, 320, 0, true, 0xB800, 0x0000},
        {CARD_CGA, 6, 0, 640, 199, true, 0xB800, 0x3EF0},
        {CARD_CGA, 6, 0, 640, 200, false, 0, 0},
        {CARD_CGA, 4, 1, 320, 2, true, 0xB800, 0x0050}, // no pages in the CGA modes
        {CARD_EGA, 4, 0, 320, 1, true, 0xB800, 0x2000},
        {CARD_VGA, 6, 0, 100, 3, true, 0xB800, 0x2050},
        {CARD_HERCULES, HERCULES_MODE, 0, 720, 5, true, 0xB000, 0x205A},
        {CARD_HERCULES, HERCULES_MODE, 1, 720, 5, true, 0xB800, 0x205A},
        {CARD_HERCULES, HERCULES_MODE, 0, 720, 347, true, 0xB000, 0x7E3C},
        {CARD_HERCULES, HERCULES_MODE, 1, 720, 347, true, 0xB800, 0x7E3C},
        {CARD_HERCULES, HERCULES_MODE, 0, 720, 348, false, 0, 0},
        {CARD_HERCULES, HERCULES_MODE, 2, 720, 0, false, 0, 0}, // C000h: past the window
        {CARD_VGA, 19, 0, 320, 10, true, 0xA000, 0x0C80},
        {CARD_VGA, 19, 0, 320, 199, true, 0xA000, 0xF8C0},
        {CARD_VGA, 19, 0, 320, 200, false, 0, 0},
        {CARD_VGA, 19, 0, 320, 204, false, 0, 0}, // would run past the segment's end
        {CARD_VGA, 19, 0, 320, 205, false, 0, 0}, // would wrap onto line 0
        {CARD_VGA, 19, 0, 320, -1, false, 0, 0},
        {CARD_VGA, 18, 0, 640, 479, true, 0xA000, 0x95B0},
        {CARD_VGA, 18, 0, 640, 480, false, 0, 0},
        {CARD_VGA, 18, 0, 640, 820, false, 0, 0}, // 820 x 80 wraps to offset 40h in 16 bits
        {CARD_VGA, 17, 0, 640, 1, true, 0xA000, 0x0050},
        {CARD_EGA, 16, 0, 640, 349, true, 0xA000, 0x6D10},
        {CARD_EGA, 16, 1, 640, 1, true, 0xA800, 0x0050},
        {CARD_EGA, 16, 1, 640, 349, true, 0xA800, 0x6D10},
        {CARD_EGA, 16, 2, 640, 0, false, 0, 0}, // B000h
        {CARD_VGA, 15, 0, 640, 2, true, 0xA000, 0x00A0},
        {CARD_EGA, 14, 0, 640, 199, true, 0xA000, 0x3E30},
        {CARD_EGA, 14, 3, 640, 199, true, 0xAC00, 0x3E30},
        {CARD_EGA, 13, 0, 320, 3, true, 0xA000, 0x0078}, // 40 bytes a line
        {CARD_VGA, 13, 0, 640, 199, true, 0xA000, 0x1F18},
        {CARD_VGA, 13, 1, 320, 0, true, 0xA200, 0x0000},
        {CARD_VGA, 13, 7, 320, 199, true, 0xAE00, 0x1F18},
        {CARD_VGA, 13, 8, 320, 0, false, 0, 0},
        {CARD_VGA, 13, 0, 320, 200, false, 0, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "adapter " << c.adapter << " mode " << c.mode << " page " << c.page
                                        << " line " << c.line);
        power_on(c.adapter);
        ASSERT_NE(set_display_mode(c.mode), 0);
        const VideoMode* row = find_video_mode(c.mode);
        const int planes = row->layout == VideoLayout::PLANAR ? PLANES : 1;
        const int bytes_per_line = (c.width * row->bits_per_pixel + 7) / 8;
        const std::string path =
            put("l.pcx", header_bytes(make_header(2, row->bits_per_pixel, planes, c.width, 1, bytes_per_line)));
        int prepared = 0;
        ImageFile* image = open_prepared(path, c.mode, c.page, &prepared);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(prepared, 1);
        Bytes buffer = line_buffer(planes, bytes_per_line);
        image->line_handler(image, buffer.data(), c.line);
        if (!c.shown) {
            expect_blank(row);
        } else {
            const int count = image->line_bytes;
            std::vector<Bytes> written;
            for (int p = 0; p < planes; ++p) {
                Bytes bytes = plane_pattern(p, count);
                if (row->layout != VideoLayout::VGA256) { // mode 19 has no mask
                    bytes.back() = static_cast<uint8_t>(bytes.back() & image->last_byte_mask);
                }
                written.push_back(bytes);
            }
            expect_only(row, c.segment, c.offset, written);
        }
        EXPECT_EQ(image_close(image), 1);
        EXPECT_EQ(trap_count(), 0);
    }
}

// Prepares a header-only file in `mode` of a VGA and returns its record.
ImageFile* prepared_on_vga(DisplayTest* test, int16_t mode, const PcxHeader& header) {
    test->power_on(CARD_VGA);
    EXPECT_NE(set_display_mode(mode), 0);
    int prepared = 0;
    ImageFile* image = open_prepared(test->put("h.pcx", header_bytes(header)), mode, 0, &prepared);
    EXPECT_EQ(prepared, 1);
    return image;
}

TEST_F(DisplayHandlers, MaskClearsPixelsRightOfTheImageInTheCallersBuffer) {
    ImageFile* image = prepared_on_vga(this, 6, make_header(5, 1, 1, 100, 1, 14));
    ASSERT_NE(image, nullptr);
    Bytes buffer(14, 0xFF);
    image->line_handler(image, buffer.data(), 0);
    Bytes expected(14, 0xFF);
    expected[12] = 0xF0; // pixels 100-103 of byte 12 cleared in place; byte 13 is not shown
    EXPECT_EQ(buffer, expected);
    expected.pop_back();
    expect_only(find_video_mode(6), 0xB800, 0, {expected});
    EXPECT_EQ(image_close(image), 1);
}

TEST_F(DisplayHandlers, PlanarHandlerLeavesWriteModeZeroAndAllPlanesEnabled) {
    ImageFile* image = prepared_on_vga(this, 18, make_header(5, 1, 4, 640, 1, 80));
    ASSERT_NE(image, nullptr);
    the_machine.ega_vga.sequencer[SEQUENCER_MAP_MASK] = 0x03;
    Bytes buffer = line_buffer(PLANES, 80);
    image->line_handler(image, buffer.data(), 0);
    EXPECT_EQ(the_machine.ega_vga.sequencer[SEQUENCER_MAP_MASK] & 0x0F, 0x0F);
    EXPECT_EQ(the_machine.ega_vga.graphics[GRAPHICS_MODE] & 0x03, 0);
    expect_only(find_video_mode(18), 0xA000, 0,
                {plane_pattern(0, 80), plane_pattern(1, 80), plane_pattern(2, 80), plane_pattern(3, 80)});
    EXPECT_EQ(image_close(image), 1);
}

TEST_F(DisplayHandlers, PlanesFromTheFifthOnChangeNothing) {
    for (int planes : {5, 6, 8, 9, 255}) {
        SCOPED_TRACE(planes);
        ImageFile* image = prepared_on_vga(this, 18, make_header(5, 1, planes, 16, 1, 2));
        ASSERT_NE(image, nullptr);
        Bytes buffer(static_cast<size_t>(planes) * 2);
        for (size_t at = 0; at < buffer.size(); ++at) {
            buffer[at] = static_cast<uint8_t>(0x10 + at);
        }
        image->line_handler(image, buffer.data(), 1);
        expect_only(find_video_mode(18), 0xA000, 80, {{0x10, 0x11}, {0x12, 0x13}, {0x14, 0x15}, {0x16, 0x17}});
        EXPECT_EQ(image_close(image), 1);
    }
}

// The row found when the display was prepared decides the geometry, not
// what the BIOS says is set: a mode-13 display writes its 40-byte lines
// even with the adapter switched to mode 14, whose lines are 80 bytes.
TEST_F(DisplayHandlers, PlanarFollowsThePreparedMode) {
    ImageFile* image = prepared_on_vga(this, 13, make_header(5, 1, 4, 320, 2, 40));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(set_display_mode(14), 0);
    Bytes buffer = line_buffer(PLANES, 40);
    image->line_handler(image, buffer.data(), 1);
    expect_only(find_video_mode(13), 0xA000, 40,
                {plane_pattern(0, 40), plane_pattern(1, 40), plane_pattern(2, 40), plane_pattern(3, 40)});
    EXPECT_EQ(image_close(image), 1);
}

// Headers whose planes hold fewer bytes than the width needs: the handlers
// take no byte past each plane's part, and none past the buffer. The buffer
// is exactly plane_count x bytes_per_line long, so the sanitizer build sees
// any stray access.
TEST_F(DisplayHandlers, ShortPlaneLinesStayInsideTheBuffer) {
    struct ShortCase {
        int16_t mode;
        int planes;
        int width;
        int bytes_per_line;
        int shown; // bytes of each plane that reach the screen
    };
    const ShortCase cases[] = {
        {18, 4, 640, 10, 10},    {18, 1, 640, 1, 1},  {13, 4, 320, 39, 39}, {19, 1, 320, 100, 100},
        {19, 3, 320, 100, 100},  {6, 1, 640, 7, 7},   {4, 2, 320, 3, 3},    {18, 4, 640, 0, 0},
        {18, 4, 640, -5, 0},     {18, 0, 640, 80, 0}, {19, 0, 320, 320, 0}, {6, 1, 640, -1, 0},
        {19, 1, 320, -32768, 0},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " planes " << c.planes << " bytes_per_line "
                                        << c.bytes_per_line);
        const VideoMode* row = find_video_mode(c.mode);
        ImageFile* image =
            prepared_on_vga(this, c.mode, make_header(2, row->bits_per_pixel, c.planes, c.width, 1, c.bytes_per_line));
        ASSERT_NE(image, nullptr);
        const int part = c.bytes_per_line > 0 ? c.bytes_per_line : 0;
        std::vector<uint8_t> buffer = line_buffer(c.planes, part);
        const Bytes before = buffer;
        image->line_handler(image, buffer.data(), 0);
        EXPECT_EQ(buffer, before); // the image's last byte lies past each part: nothing to mask
        std::vector<Bytes> written;
        const int planes_shown =
            row->layout == VideoLayout::PLANAR ? std::min(c.planes, PLANES) : std::min(c.planes, 1);
        for (int p = 0; p < planes_shown && c.shown > 0; ++p) {
            written.push_back(plane_pattern(p, c.shown));
        }
        expect_only(row, row->segment, 0, written);
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(DisplayHandlers, WidthZeroTouchesNeitherBufferNorScreen) {
    for (int16_t mode : {4, 6, 13, 18, 19}) {
        SCOPED_TRACE(mode);
        ImageFile* image = prepared_on_vga(this, mode, header_spanning(2, 1, 1, 10, 9, 0, 0, 1));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->line_bytes, 0);
        Bytes buffer{0xFF};
        image->line_handler(image, buffer.data(), 0);
        EXPECT_EQ(buffer, Bytes{0xFF});
        expect_blank(find_video_mode(mode));
        EXPECT_EQ(image_close(image), 1);
    }
    power_on(CARD_HERCULES);
    ASSERT_NE(set_display_mode(HERCULES_MODE), 0);
    int prepared = 0;
    ImageFile* image = open_prepared(put("h0.pcx", header_bytes(header_spanning(2, 1, 1, 10, 9, 0, 0, 1))),
                                     HERCULES_MODE, 0, &prepared);
    ASSERT_NE(image, nullptr);
    Bytes buffer{0xFF};
    image->line_handler(image, buffer.data(), 0);
    EXPECT_EQ(buffer, Bytes{0xFF});
    expect_blank(find_video_mode(HERCULES_MODE));
    EXPECT_EQ(image_close(image), 1);
}

} // namespace
