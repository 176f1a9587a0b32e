// The capture line handlers: where each reads a line, the bits and pad byte
// they set, the registers they leave, and the lines they must not read.
#include "tests/capture/capture_fixture.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

// Fills the whole buffer beforehand. A byte that still holds it inside the line was not written,
// and one that lost it behind the line was overrun.
constexpr uint8_t GUARD = 0xEE;
constexpr int GUARD_BYTES = 16;

// One prepared capture and the buffer its handler fills. The planes lie one after another,
// bytes_per_line apart; line_bytes is the captured part, which may be one less because of a pad
// byte. The test that asked for the record closes image itself.
struct Grab {
    ImageFile* image = nullptr;
    Bytes buffer;
    int bytes_per_line = 0;
    int planes = 0;
    int line_bytes = 0;
};

// A capture record of the mode's screen; fails the test when it cannot be made.
Grab prepare(const std::string& path, int16_t mode, int16_t page, int16_t width, int16_t height) {
    Grab grab;
    int prepared = 0;
    grab.image = prepared_capture(path, mode, page, width, height, &prepared);
    EXPECT_NE(grab.image, nullptr);
    EXPECT_EQ(prepared, 1);
    // Without a record the buffer stays empty and the sizes 0, so callers check image before they
    // go on.
    if (grab.image != nullptr) {
        grab.bytes_per_line = pcx_get16(grab.image->header.bytes_per_line);
        grab.planes = grab.image->header.plane_count;
        grab.line_bytes = grab.image->line_bytes;
        // With 80 bytes a line and 4 planes this makes 320 + 16 = 336 bytes.
        grab.buffer.assign(static_cast<size_t>(grab.bytes_per_line * grab.planes + GUARD_BYTES), GUARD);
    }
    return grab;
}

// Calls the handler stored in the record, with the buffer's start as the target. image must not be
// null.
void run(Grab* grab, int16_t line) { grab->image->line_handler(grab->image, grab->buffer.data(), line); }

// The first count bytes of one plane. Pass line_bytes to leave the pad byte out, or bytes_per_line
// to take it in.
Bytes plane_part(const Grab& grab, int plane, int count) {
    const auto first = grab.buffer.begin() + plane * grab.bytes_per_line;
    return Bytes(first, first + count);
}

// Looks at the last 16 bytes of the buffer, behind the last plane. A failed ASSERT leaves this
// function but not the calling test.
void expect_guard_untouched(const Grab& grab) {
    for (size_t i = grab.buffer.size() - GUARD_BYTES; i < grab.buffer.size(); i++) {
        ASSERT_EQ(grab.buffer[i], GUARD) << "byte " << i << " past the line";
    }
}

// A screen line and the segment and offset where its first byte must lie, written out as literals
// so that they do not depend on the arithmetic being tested.
struct AddressCase {
    CardKind adapter;
    int16_t mode;
    int16_t page;
    int16_t line;
    uint16_t segment;
    uint16_t offset;
};

using GrabLine = CaptureTest;

TEST_F(GrabLine, ReadsEachLineWhereTheDisplayWritesIt) {
    const AddressCase cases[] = {
        {CARD_HERCULES, HERCULES_MODE, 0, 5, 0xB000, 0x205A},
        {CARD_HERCULES, HERCULES_MODE, 1, 5, 0xB800, 0x205A},
        {CARD_HERCULES, HERCULES_MODE, 0, 0, 0xB000, 0x0000},
        {CARD_HERCULES, HERCULES_MODE, 1, 347, 0xB800, 0x7E3C},
        {CARD_CGA, 4, 0, 199, 0xB800, 0x3EF0},
        {CARD_CGA, 4, 0, 0, 0xB800, 0x0000},
        {CARD_CGA, 5, 0, 1, 0xB800, 0x2000},
        {CARD_CGA, 6, 0, 7, 0xB800, 0x20F0},
        {CARD_VGA, 4, 0, 199, 0xB800, 0x3EF0},
        {CARD_EGA, 6, 0, 1, 0xB800, 0x2000},
        {CARD_VGA, 18, 0, 479, 0xA000, 0x95B0},
        {CARD_VGA, 17, 0, 100, 0xA000, 0x1F40},
        {CARD_VGA, 16, 1, 0, 0xA800, 0x0000},
        {CARD_EGA, 16, 1, 0, 0xA800, 0x0000},
        {CARD_EGA, 16, 0, 349, 0xA000, 0x6D10},
        {CARD_VGA, 15, 1, 349, 0xA800, 0x6D10},
        {CARD_EGA, 14, 2, 1, 0xA800, 0x0050},
        {CARD_VGA, 13, 0, 199, 0xA000, 0x1F18}, // 40 bytes a line
        {CARD_EGA, 13, 3, 10, 0xA600, 0x0190},
        {CARD_VGA, 19, 0, 199, 0xA000, 0xF8C0},
        {CARD_VGA, 19, 0, 10, 0xA000, 0x0C80},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode << " page " << c.page
                                        << " line " << c.line);
        power_on_in_mode(c.adapter, c.mode);
        // One request serves all modes, though it is larger than most of these screens. The sizes
        // used below come from the record, not from 720.
        Grab grab = prepare(dir.file("out.pcx"), c.mode, c.page, 720, 480);
        ASSERT_NE(grab.image, nullptr);
        const bool planar = c.mode >= 13 && c.mode <= 18;
        for (int plane = 0; plane < grab.planes; plane++) {
            // The planes get the seeds 01h, 41h, 81h and C1h, so that a plane read twice or in the
            // wrong order does not match.
            const Bytes expected = marker(static_cast<uint8_t>(0x40 * plane + 1), grab.line_bytes);
            if (planar) {
                // write_plane takes an offset within the plane, counted from A000h, so the page's
                // segment is turned into bytes: A800h becomes 800h * 16 = 8000h.
                write_plane(plane, (c.segment - 0xA000u) * 16 + c.offset, expected);
            } else {
                write_video(c.segment, c.offset, expected);
            }
        }
        run(&grab, c.line);
        for (int plane = 0; plane < grab.planes; plane++) {
            EXPECT_EQ(plane_part(grab, plane, grab.line_bytes),
                      marker(static_cast<uint8_t>(0x40 * plane + 1), grab.line_bytes))
                << "plane " << plane;
        }
        expect_guard_untouched(grab);
        EXPECT_EQ(image_close(grab.image), 1);
    }
}

TEST_F(GrabLine, SetsTheBitsRightOfThePictureAndThePadByte) {
    // A width and the last screen byte, with what the handler must make of that byte and whether a
    // pad byte follows it.
    struct PadCase {
        CardKind adapter;
        int16_t mode;
        int16_t width;
        uint8_t screen_last; // what the screen holds in the last captured byte
        uint8_t last;        // what the buffer must hold there
        bool pad;            // a pad byte FFh follows
    };
    // In mode 18 a width of 636 needs 80 bytes with 4 pixels in the last, so its low four bits are
    // set: A0h becomes AFh. Mode 4 has two bits a pixel, and 318 * 2 = 636 bits gives the same
    // mask. Width 9 in mode 13 leaves one pixel in the second byte: 80h with 7Fh set is FFh. An
    // odd byte count, such as the 3 bytes for width 20, is padded to an even one.
    const PadCase cases[] = {
        {CARD_VGA, 18, 636, 0x00, 0x0F, false},
        {CARD_VGA, 18, 636, 0xA0, 0xAF, false},
        {CARD_VGA, 17, 632, 0x12, 0x12, true}, // 79 bytes: the mask is 0, byte 79 is FFh
        {CARD_VGA, 19, 319, 0x34, 0x34, true}, // mode 19 never masks
        {CARD_CGA, 4, 318, 0x80, 0x8F, false},
        {CARD_CGA, 6, 633, 0x00, 0x7F, false},
        {CARD_EGA, 16, 20, 0x50, 0x5F, true}, // 3 bytes, 4 pixels in the last
        {CARD_EGA, 13, 9, 0x80, 0xFF, false},
        {CARD_VGA, 13, 320, 0x3C, 0x3C, false},
        {CARD_HERCULES, HERCULES_MODE, 15, 0x00, 0x01, false},
        {CARD_HERCULES, HERCULES_MODE, 713, 0xF0, 0xFF, false}, // 90 bytes, 1 pixel in the last
        {CARD_HERCULES, HERCULES_MODE, 705, 0x00, 0x7F, true},  // 89 bytes
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode << " width " << c.width);
        power_on_in_mode(c.adapter, c.mode);
        Grab grab = prepare(dir.file("out.pcx"), c.mode, 0, c.width, 1);
        ASSERT_NE(grab.image, nullptr);
        EXPECT_EQ(grab.bytes_per_line, grab.line_bytes + (c.pad ? 1 : 0));
        // Line 1 of the screen, so that nothing of line 0 can stand in for it.
        const int16_t line = 1;
        for (int plane = 0; plane < grab.planes; plane++) {
            // One byte more than is captured, so that the screen's 00h stands where the pad goes
            // and an FFh there must come from the handler.
            Bytes screen = marker(static_cast<uint8_t>(0x10 * plane), grab.line_bytes + 1);
            screen[grab.line_bytes - 1] = c.screen_last;
            screen[grab.line_bytes] = 0x00; // the byte behind the picture is not captured
            if (c.mode >= 13 && c.mode <= 18) {
                const uint32_t stride = c.mode == 13 ? 40 : 80;
                write_plane(plane, line * stride, screen);
            } else if (c.mode == 19) {
                write_video(0xA000, 320, screen);
            } else if (c.mode == HERCULES_MODE) {
                write_video(0xB000, 0x2000, screen);
            } else {
                write_video(0xB800, 0x2000, screen);
            }
        }
        run(&grab, line);
        for (int plane = 0; plane < grab.planes; plane++) {
            SCOPED_TRACE(testing::Message() << "plane " << plane);
            Bytes expected = marker(static_cast<uint8_t>(0x10 * plane), grab.line_bytes);
            expected[grab.line_bytes - 1] = c.last;
            if (c.pad) {
                expected.push_back(0xFF);
            }
            // Compared over the full bytes_per_line, so that a missing pad byte fails as well as a
            // wrong one.
            EXPECT_EQ(plane_part(grab, plane, grab.bytes_per_line), expected);
        }
        expect_guard_untouched(grab);
        EXPECT_EQ(image_close(grab.image), 1);
    }
}

TEST_F(GrabLine, PlanarLeavesAllPlanesWritableAndTheLastPlaneSelected) {
    // read_map is the number of the plane read last: 3 with four planes, 0 in mode 17 with its
    // single plane.
    struct RegisterCase {
        CardKind adapter;
        int16_t mode;
        int read_map;
    };
    const RegisterCase cases[] = {
        {CARD_VGA, 13, 3}, {CARD_VGA, 14, 3}, {CARD_VGA, 15, 3}, {CARD_VGA, 16, 3}, {CARD_VGA, 17, 0},
        {CARD_VGA, 18, 3}, {CARD_EGA, 13, 3}, {CARD_EGA, 15, 3}, {CARD_EGA, 16, 3},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode);
        power_on_in_mode(c.adapter, c.mode);
        Grab grab = prepare(dir.file("out.pcx"), c.mode, 0, 640, 480);
        ASSERT_NE(grab.image, nullptr);
        // The low byte of the word is the register index and the high byte its value. This leaves
        // plane 0 alone writable and plane 2 selected for reading, neither of which is an expected
        // end state, so the handler must have set both.
        port_write_word(PORT_SEQUENCER, 0x0100 | SEQUENCER_MAP_MASK);
        port_write_word(PORT_GRAPHICS, 0x0200 | GRAPHICS_READ_MAP_SELECT);
        run(&grab, 3);
        EXPECT_EQ(the_machine.ega_vga.sequencer[SEQUENCER_MAP_MASK], 0x0F);
        EXPECT_EQ(the_machine.ega_vga.graphics[GRAPHICS_READ_MAP_SELECT], c.read_map);
        EXPECT_EQ(the_machine.ega_vga.graphics[GRAPHICS_MODE] & 0x08, 0) << "still read mode 0";
        EXPECT_EQ(image_close(grab.image), 1);
    }
}

TEST_F(GrabLine, LinesOffTheScreenAreNotRead) {
    struct OffCase {
        CardKind adapter;
        int16_t mode;
        int16_t line;
    };
    const OffCase cases[] = {
        {CARD_VGA, 18, 480},
        {CARD_VGA, 18, -1},
        {CARD_VGA, 19, 200},
        {CARD_VGA, 19, 205},
        {CARD_VGA, 13, 200},
        {CARD_EGA, 16, 350},
        {CARD_CGA, 4, 200},
        {CARD_CGA, 6, 32767},
        {CARD_HERCULES, HERCULES_MODE, 348},
        {CARD_HERCULES, HERCULES_MODE, -32768},
    };
    for (const OffCase& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode << " line " << c.line);
        power_on_in_mode(c.adapter, c.mode);
        Grab grab = prepare(dir.file("out.pcx"), c.mode, 0, 640, 480);
        ASSERT_NE(grab.image, nullptr);
        run(&grab, c.line);
        for (int plane = 0; plane < grab.planes; plane++) {
            // The line is cleared rather than left alone: the buffer held the guard value before
            // the call.
            EXPECT_EQ(plane_part(grab, plane, grab.line_bytes), Bytes(grab.line_bytes, 0)) << "plane " << plane;
        }
        expect_guard_untouched(grab);
        EXPECT_EQ(image_close(grab.image), 1);
    }
}

// The row found when the capture was prepared decides the geometry, not
// what the BIOS says is set: a mode-13 capture reads 40-byte lines even
// with the adapter in mode 14, whose lines are 80 bytes.
TEST_F(GrabLine, PlanarFollowsThePreparedMode) {
    power_on_in_mode(CARD_VGA, 13);
    Grab grab = prepare(dir.file("out.pcx"), 13, 0, 320, 200);
    ASSERT_NE(grab.image, nullptr);
    // The mode changes after the record is made but before the markers are written, since a mode
    // set clears video memory.
    ASSERT_EQ(set_display_mode(14), 1);
    for (int plane = 0; plane < grab.planes; plane++) {
        write_plane(plane, 40, marker(static_cast<uint8_t>(0x40 * plane + 1), grab.line_bytes));
    }
    run(&grab, 1);
    for (int plane = 0; plane < grab.planes; plane++) {
        EXPECT_EQ(plane_part(grab, plane, grab.line_bytes),
                  marker(static_cast<uint8_t>(0x40 * plane + 1), grab.line_bytes))
            << "plane " << plane;
    }
    EXPECT_EQ(image_close(grab.image), 1);
}

} // namespace
