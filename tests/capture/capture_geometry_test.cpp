// prepare_capture: the header and capture geometry it builds for each mode,
// size and page, and the requests it refuses.
#include <cstring>

#include "pcximg/screen/palette_capture.h"
#include "tests/capture/capture_fixture.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// A request, then what prepare_capture must make of it. The expected values are written out rather
// than computed, so they do not repeat an error of the code under test.
struct GeometryCase {
    int16_t mode;
    int16_t page;
    int16_t width;
    int16_t height;
    int x_max;
    int y_max;
    // Bytes of one plane's line that hold requested pixels, rounded up to whole bytes: 633 one-bit
    // pixels need 80, 319 two-bit pixels also 80.
    int line_bytes;
    // The bits of the last byte that lie right of the last pixel, 0 when it is full. 636 one-bit
    // pixels use four bits of the 80th byte, leaving 0x0F; 319 two-bit pixels leave room for one
    // more, 0x03.
    uint16_t mask;
    // line_bytes rounded up to an even number, as PCX wants it: 79 becomes 80 and 1 becomes 2.
    int bytes_per_line;
    // Start of the page in units of 16 bytes from the mode's segment. Page 1 of mode 13 is 0x200,
    // which is 0x2000 bytes.
    uint16_t page_paragraphs;
};

struct ModeHandler {
    int16_t mode;
    LineHandler handler;
};

const ModeHandler HANDLERS[] = {
    {4, grab_line_cga},
    {5, grab_line_cga},
    {6, grab_line_cga},
    {13, grab_line_planar},
    {14, grab_line_planar},
    {15, grab_line_planar},
    {16, grab_line_planar},
    {17, grab_line_planar},
    {18, grab_line_planar},
    {19, grab_line_vga256},
    {HERCULES_MODE, grab_line_hercules},
};

// A mode without an entry is reported as a failure and gives null, so a new mode in the geometry
// cases needs a line in HANDLERS too.
LineHandler handler_of(int16_t mode) {
    for (const ModeHandler& entry : HANDLERS) {
        if (entry.mode == mode) {
            return entry.handler;
        }
    }
    ADD_FAILURE() << "no line handler for mode " << mode;
    return nullptr;
}

// The header a capture must write, every byte of it.
PcxHeader expected_header(const GeometryCase& c, const uint8_t* palette) {
    const ScreenShape shape = screen_shape(c.mode);
    PcxHeader header;
    // Clears the fields that are not set below, such as the left and top edges. They must be 0 in
    // the file as well, since the headers are compared byte by byte.
    std::memset(&header, 0, sizeof header);
    header.manufacturer = 10;
    header.version = 5;
    header.encoding = 1;
    header.bits_per_pixel = static_cast<uint8_t>(shape.bits_per_pixel);
    pcx_set16(&header.x_max, c.x_max);
    pcx_set16(&header.y_max, c.y_max);
    // The resolution fields and the screen size further down take the mode's full screen, not the
    // request: a 636-pixel capture in mode 18 has x_max 635 but still 640 here.
    pcx_set16(&header.h_dpi, shape.width);
    pcx_set16(&header.v_dpi, shape.height);
    std::memcpy(header.header_palette, palette, sizeof header.header_palette);
    header.plane_count = static_cast<uint8_t>(shape.planes);
    pcx_set16(&header.bytes_per_line, c.bytes_per_line);
    pcx_set16(&header.palette_type, 1);
    pcx_set16(&header.screen_width, shape.width);
    pcx_set16(&header.screen_height, shape.height);
    return header;
}

using CaptureGeometry = CaptureTest;

TEST_F(CaptureGeometry, HeaderAndGeometryPerModeSizeAndPage) {
    const GeometryCase cases[] = {
        // the full-screen request of the capture program, in every mode
        {4, 0, 640, 480, 319, 199, 80, 0, 80, 0},
        {5, 0, 640, 480, 319, 199, 80, 0, 80, 0},
        {6, 0, 640, 480, 639, 199, 80, 0, 80, 0},
        {13, 0, 640, 480, 319, 199, 40, 0, 40, 0},
        {14, 0, 640, 480, 639, 199, 80, 0, 80, 0},
        {15, 0, 640, 480, 639, 349, 80, 0, 80, 0},
        {16, 0, 640, 480, 639, 349, 80, 0, 80, 0},
        {17, 0, 640, 480, 639, 479, 80, 0, 80, 0},
        {18, 0, 640, 480, 639, 479, 80, 0, 80, 0},
        {19, 0, 640, 480, 319, 199, 320, 0, 320, 0},
        {HERCULES_MODE, 0, 720, 348, 719, 347, 90, 0, 90, 0},
        // clamping and the bits right of the last pixel
        {18, 0, 1000, 600, 639, 479, 80, 0, 80, 0},
        {18, 0, 636, 480, 635, 479, 80, 0x0F, 80, 0},
        {6, 0, 633, 200, 632, 199, 80, 0x7F, 80, 0},
        {4, 0, 319, 200, 318, 199, 80, 0x03, 80, 0},
        {4, 0, 318, 200, 317, 199, 80, 0x0F, 80, 0},
        {5, 0, 1, 1, 0, 0, 1, 0x3F, 2, 0},
        {13, 0, 632, 200, 319, 199, 40, 0, 40, 0},
        {17, 0, 632, 480, 631, 479, 79, 0, 80, 0},
        {19, 0, 319, 200, 318, 199, 319, 0, 320, 0},
        {HERCULES_MODE, 0, 1000, 1000, 719, 347, 90, 0, 90, 0},
        {HERCULES_MODE, 0, 9, 5, 8, 4, 2, 0x7F, 2, 0},
        {16, 0, 640, 1, 639, 0, 80, 0, 80, 0},
        // pages: only modes 13-16 and Hercules have them
        {13, 1, 640, 480, 319, 199, 40, 0, 40, 0x200},
        {13, 7, 640, 480, 319, 199, 40, 0, 40, 0xE00},
        {14, 1, 640, 480, 639, 199, 80, 0, 80, 0x400},
        {14, 3, 640, 480, 639, 199, 80, 0, 80, 0xC00},
        {15, 1, 640, 480, 639, 349, 80, 0, 80, 0x800},
        {16, 1, 640, 480, 639, 349, 80, 0, 80, 0x800},
        {HERCULES_MODE, 1, 720, 348, 719, 347, 90, 0, 90, 0x800},
        {4, 1, 640, 480, 319, 199, 80, 0, 80, 0},
        {5, 1, 640, 480, 319, 199, 80, 0, 80, 0},
        {6, 1, 640, 480, 639, 199, 80, 0, 80, 0},
        {17, 1, 640, 480, 639, 479, 80, 0, 80, 0},
        {18, 1, 640, 480, 639, 479, 80, 0, 80, 0},
        {19, 1, 640, 480, 319, 199, 320, 0, 320, 0},
        {18, 99, 640, 480, 639, 479, 80, 0, 80, 0},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page << " size " << c.width << " x "
                                        << c.height);
        uint8_t palette[PCX_HEADER_PALETTE_SIZE];
        // Read from the same machine state that prepare_capture sees afterwards, so both palettes
        // must agree.
        ASSERT_EQ(capture_palette(palette, c.mode), 1);
        ImageFile* image = image_open(dir.file("out.pcx").c_str(), 1);
        ASSERT_NE(image, nullptr);
        std::memset(&image->header, 0xAA, sizeof image->header); // every byte must be set
        image->mode = &VIDEO_MODES[0];                           // a record used before for another mode
        // A leftover page start. The modes without pages expect 0, so prepare_capture has to store
        // that 0 and cannot just leave the field alone.
        image->page_paragraphs = 0x4321;
        EXPECT_EQ(prepare_capture(image, c.mode, c.page, c.width, c.height), 1);
        const PcxHeader expected = expected_header(c, palette);
        EXPECT_EQ(header_bytes(image->header), header_bytes(expected));
        EXPECT_EQ(image->line_bytes, c.line_bytes);
        EXPECT_EQ(image->last_byte_mask, c.mask);
        EXPECT_EQ(image->mode, find_video_mode(c.mode));
        EXPECT_EQ(image->page_paragraphs, c.page_paragraphs);
        EXPECT_EQ(image->line_handler, handler_of(c.mode));
        EXPECT_EQ(image->palette, image->header.header_palette) << "the record's palette is not touched";
        EXPECT_EQ(image->has_vga_palette, 0);
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(CaptureGeometry, RefusesModesSizesAndPagesItCannotCapture) {
    struct Refused {
        int16_t mode;
        int16_t page;
        int16_t width;
        int16_t height;
        const char* why;
    };
    // The page limits follow from the page sizes: page 8 of mode 13 starts 8 * 0x200 = 0x1000
    // paragraphs up, at B000h, past the 64K of A000h. Page 0x7FFF of mode 16 is 0x3FFF800
    // paragraphs, which cut to 16 bits is 0xF800, the same as for page -1; both must be refused.
    const Refused cases[] = {
        {7, 0, 640, 480, "text mode"},
        {12, 0, 640, 480, "no such graphics mode"},
        {20, 0, 640, 480, "no such graphics mode"},
        {254, 0, 640, 480, "no such graphics mode"},
        {0, 0, 640, 480, "text mode"},
        {-1, 0, 640, 480, "the start-up code"},
        {256, 0, 640, 480, "Hercules code plus 1"},
        {18, 0, 0, 480, "width 0"},
        {18, 0, 640, 0, "height 0"},
        {19, 0, -5, 200, "negative width"},
        {4, 0, 320, -1, "negative height"},
        {13, 8, 320, 200, "page 8 of mode 13 lies at B000h"},
        {14, 4, 640, 200, "page 4 of mode 14 lies at B000h"},
        {15, 2, 640, 350, "page 2 of mode 15"},
        {16, 2, 640, 350, "page 2 of mode 16"},
        {HERCULES_MODE, 2, 720, 348, "page 2 of Hercules lies at C000h"},
        {13, -1, 320, 200, "page -1 wraps below A000h"},
        {16, -1, 640, 350, "page -1 wraps below A000h"},
        {16, 0x7FFF, 640, 350, "a page far away"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.why);
        int prepared = 1;
        ImageFile* image = prepared_capture(dir.file("out.pcx"), c.mode, c.page, c.width, c.height, &prepared);
        // A failed open would also give prepared 0, so this comes first to make sure the refusal
        // is that of prepare_capture. The record stays the test's to close.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(prepared, 0);
        EXPECT_EQ(image_close(image), 1);
    }
}

TEST_F(CaptureGeometry, PaletteScratchFailureLeavesOnlyThePaletteUnset) {
    ASSERT_NE(set_display_mode(16), 0);
    ImageFile* image = image_open(dir.file("out.pcx").c_str(), 1);
    ASSERT_NE(image, nullptr);
    std::memset(&image->header, 0xAA, sizeof image->header);
    // Armed after image_open, so the allocation that fails is the first one inside prepare_capture
    // and not one made for the record.
    fault_arm(FAULT_HEAP_ALLOC, 1);
    EXPECT_EQ(prepare_capture(image, 16, 0, 640, 480), 0);
    EXPECT_EQ(fault_fired(FAULT_HEAP_ALLOC), 1);
    for (uint8_t byte : image->header.header_palette) {
        ASSERT_EQ(byte, 0xAA);
    }
    const GeometryCase full{16, 0, 640, 480, 639, 349, 80, 0, 80, 0};
    // Taking the record's own palette, still 0xAA throughout, leaves the comparison to the other
    // fields: they must all be filled in although the call returned 0.
    PcxHeader expected = expected_header(full, image->header.header_palette);
    EXPECT_EQ(header_bytes(image->header), header_bytes(expected));
    EXPECT_EQ(image_close(image), 1);
}

} // namespace
