// display_image: whole files onto the screen, the palette it programs, and
// every way it fails.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pcximg/screen/adapter.h"
#include "tests/display/display_fixture.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Exercises display_image against the emulated machine: a test sets a video mode, writes a
// generated PCX into the scratch folder, displays it and reads the outcome from the machine's
// state. Mode 19 is read through the CPU's view at segment A000, the 16-colour modes from the
// plane, palette and DAC arrays. Expected lines are computed again with picture_line instead of
// being stored. Where a test loops over cards, origins or faults, it powers the machine on again,
// so that an earlier picture cannot pass for a new one. Faults are armed after the mode is set, so
// they hit the display call.
constexpr int VGA256_WIDTH = 320;

// Line n of a test picture: bytes that differ along the line and from line to line.
Bytes picture_line(int n, int count) {
    Bytes line(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        line[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 7 + i * 3 + 1);
    }
    return line;
}

// count is the bytes of a line over its planes together, not its pixels: four planes of 80 bytes
// need 320.
std::vector<Bytes> picture_lines(int height, int count) {
    std::vector<Bytes> lines;
    for (int n = 0; n < height; ++n) {
        lines.push_back(picture_line(n, count));
    }
    return lines;
}

// What mode 19 shows on screen line n, from the left edge.
Bytes vga256_screen_line(int n, int count) {
    Bytes line(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        line[static_cast<size_t>(i)] = cpu_byte(0xA000, static_cast<uint16_t>(n * VGA256_WIDTH + i));
    }
    return line;
}

Bytes grey_trailer() {
    Bytes trailer(PCX_TRAILER_PALETTE_SIZE);
    for (size_t at = 0; at < trailer.size(); ++at) {
        // Three equal bytes per entry: bytes 600 to 602 all give 200, so colour 200 is the grey
        // 200, 200, 200.
        trailer[at] = static_cast<uint8_t>(at / 3);
    }
    return trailer;
}

using DisplayImage = DisplayTest;

TEST_F(DisplayImage, LinesGoFromTheTopLeftWhateverTheOrigin) {
    struct OriginCase {
        int x_min;
        int y_min;
        int width;
        int height;
    };
    const OriginCase cases[] = {{0, 0, 320, 200}, {0, 10, 320, 200}, {40, -30, 100, 3}, {-5, 32000, 7, 5}};
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.x_min << "," << c.y_min);
        power_on(CARD_VGA);
        ASSERT_NE(set_display_mode(19), 0);
        const PcxHeader header =
            header_spanning(2, 8, 1, c.x_min, c.x_min + c.width - 1, c.y_min, c.y_min + c.height - 1, c.width);
        const std::string path = put("o.pcx", make_pcx(header, picture_lines(c.height, c.width)));
        ASSERT_EQ(display_image(path.c_str(), 19, 0), 1);
        for (int n = 0; n < c.height; ++n) {
            ASSERT_EQ(vga256_screen_line(n, c.width), picture_line(n, c.width)) << "line " << n;
        }
        // The byte just right of a narrow picture must stay black. At full width that offset would
        // be the first byte of the next line, which holds picture data.
        if (c.width < VGA256_WIDTH) {
            EXPECT_EQ(cpu_byte(0xA000, static_cast<uint16_t>(c.width)), 0);
        }
    }
}

TEST_F(DisplayImage, NoLinesIsASuccessThatDrawsNothing) {
    ASSERT_NE(set_display_mode(19), 0);
    // The line count is y_max - y_min + 1, so these give 0, -1 and -29999. The file has no bytes
    // after the header, so an attempt to decode a line would meet its end.
    for (int y_max : {-1, -2, -30000}) {
        SCOPED_TRACE(y_max);
        const std::string path = put("e.pcx", header_bytes(header_spanning(2, 8, 1, 0, 319, 0, y_max, 320)));
        EXPECT_EQ(display_image(path.c_str(), 19, 0), 1);
        EXPECT_EQ(vga256_screen_line(0, VGA256_WIDTH), Bytes(VGA256_WIDTH, 0));
    }
}

// Lines below the screen are decoded but not drawn: nothing leaves the
// window (the fixture checks the fault trap) and nothing wraps onto the top.
TEST_F(DisplayImage, TallPicturesStopAtTheBottomOfTheScreen) {
    ASSERT_NE(set_display_mode(19), 0);
    const std::string path =
        put("tall.pcx", make_pcx(make_header(2, 8, 1, 320, 420, 320), picture_lines(420, VGA256_WIDTH)));
    EXPECT_EQ(display_image(path.c_str(), 19, 0), 1);
    for (int n = 0; n < 200; ++n) {
        ASSERT_EQ(vga256_screen_line(n, VGA256_WIDTH), picture_line(n, VGA256_WIDTH)) << "line " << n;
    }
    for (int16_t mode : {4, 13, 16, 18}) {
        SCOPED_TRACE(mode);
        power_on(CARD_VGA);
        ASSERT_NE(set_display_mode(mode), 0);
        const std::string planar =
            put("tallp.pcx", make_pcx(make_header(2, 1, 4, 640, 1000, 80), picture_lines(1000, 320)));
        EXPECT_EQ(display_image(planar.c_str(), mode, 0), 1);
        EXPECT_EQ(trap_count(), 0);
    }
    // A page whose screen lies past the window draws nothing at all.
    power_on(CARD_EGA);
    ASSERT_NE(set_display_mode(16), 0);
    const std::string paged = put("paged.pcx", make_pcx(make_header(2, 1, 4, 640, 2, 80), picture_lines(8, 80)));
    // Drawing nothing still counts as success. With the BIOS's 32768 bytes a page in this mode,
    // page 2 starts at 65536, just past a 64 KB window.
    EXPECT_EQ(display_image(paged.c_str(), 16, 2), 1);
}

TEST_F(DisplayImage, FileCutOffInLine57KeepsTheLinesBefore) {
    ASSERT_NE(set_display_mode(19), 0);
    Bytes file = make_pcx(make_header(2, 8, 1, 320, 200, 320), picture_lines(200, VGA256_WIDTH));
    const size_t encoded_line = 2 * VGA256_WIDTH;
    file.resize(PCX_HEADER_SIZE + 57 * encoded_line + encoded_line / 2);
    const std::string path = put("cut.pcx", file);
    EXPECT_EQ(display_image(path.c_str(), 19, 0), 0);
    for (int n = 0; n < 57; ++n) {
        ASSERT_EQ(vga256_screen_line(n, VGA256_WIDTH), picture_line(n, VGA256_WIDTH)) << "line " << n;
    }
    EXPECT_EQ(vga256_screen_line(57, VGA256_WIDTH), Bytes(VGA256_WIDTH, 0));
    // The record and its stream are gone (the fixture counts heap blocks).
}

TEST_F(DisplayImage, Version3LeavesThePaletteAlone) {
    for (CardKind adapter : {CARD_VGA, CARD_EGA}) {
        SCOPED_TRACE(adapter);
        power_on(adapter);
        ASSERT_NE(set_display_mode(16), 0);
        auto before = std::make_unique<EgaVgaState>(the_machine.ega_vga);
        PcxHeader header = make_header(3, 1, 4, 16, 1, 2);
        std::memset(header.header_palette, 0x77, sizeof header.header_palette);
        const std::string path = put("v3.pcx", make_pcx(header, {{0xAA, 0x55, 0x0F, 0xF0, 0x01, 0x80, 0xFF, 0x11}}));
        EXPECT_EQ(display_image(path.c_str(), 16, 0), 1);
        EXPECT_EQ(std::memcmp(before->palette, the_machine.ega_vga.palette, sizeof before->palette), 0);
        EXPECT_EQ(std::memcmp(before->dac, the_machine.ega_vga.dac, sizeof before->dac), 0);
        EXPECT_EQ(the_machine.ega_vga.planes[0][0], 0xAA); // the line is drawn all the same
        EXPECT_EQ(the_machine.ega_vga.planes[3][1], 0x11);
        // Version 2 programs the same palette.
        header.version = 2;
        const std::string v2 = put("v2.pcx", make_pcx(header, {Bytes(8, 0)}));
        EXPECT_EQ(display_image(v2.c_str(), 16, 0), 1);
        // Without this change the equalities above could also hold for a display that ignores the
        // header palette altogether. An EGA has no DAC, so a difference in either table is enough.
        EXPECT_TRUE(std::memcmp(before->palette, the_machine.ega_vga.palette, sizeof before->palette) != 0 ||
                    std::memcmp(before->dac, the_machine.ega_vga.dac, sizeof before->dac) != 0);
    }
}

TEST_F(DisplayImage, Version5InMode18KeepsTheHeaderPalette) {
    ASSERT_NE(set_display_mode(18), 0);
    PcxHeader header = make_header(5, 1, 4, 8, 1, 2);
    for (int i = 0; i < PCX_HEADER_COLOURS; ++i) {
        // The DAC keeps 6 bits a channel, a quarter of the stored value: i * 16 becomes i * 4,
        // 0x40 becomes 0x10 and 0x80 becomes 0x20.
        header.header_palette[3 * i] = static_cast<uint8_t>(i * 16);
        header.header_palette[3 * i + 1] = 0x40;
        header.header_palette[3 * i + 2] = 0x80;
    }
    // An all-white trailer would set the entries to 0x3F, so taking it by mistake cannot go
    // unnoticed.
    const Bytes trailer(PCX_TRAILER_PALETTE_SIZE, 0xFF);
    const std::string path = put("v5.pcx", make_pcx(header, {Bytes(8, 0x0F)}, &trailer));
    ASSERT_EQ(display_image(path.c_str(), 18, 0), 1);
    for (int i = 0; i < PCX_HEADER_COLOURS; ++i) {
        const uint8_t index = the_machine.ega_vga.palette[i];
        EXPECT_EQ(the_machine.ega_vga.dac[index][0], i * 4) << i;
        EXPECT_EQ(the_machine.ega_vga.dac[index][1], 0x10) << i;
        EXPECT_EQ(the_machine.ega_vga.dac[index][2], 0x20) << i;
    }
}

TEST_F(DisplayImage, Version5InMode19UsesTheTrailerAndDecodesFromByte128) {
    ASSERT_NE(set_display_mode(19), 0);
    const Bytes trailer = grey_trailer();
    const std::string path =
        put("t.pcx", make_pcx(make_header(5, 8, 1, 320, 4, 320), picture_lines(4, VGA256_WIDTH), &trailer));
    ASSERT_EQ(display_image(path.c_str(), 19, 0), 1);
    // The trailer sits at the end of the file, so these lines come out right only if decoding
    // starts at the byte after the header all the same.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(vga256_screen_line(n, VGA256_WIDTH), picture_line(n, VGA256_WIDTH)) << "line " << n;
    }
    for (int i = 0; i < PCX_TRAILER_COLOURS; ++i) {
        EXPECT_EQ(the_machine.ega_vga.dac[i][0], i >> 2) << i;
        EXPECT_EQ(the_machine.ega_vga.dac[i][2], i >> 2) << i;
    }
}

TEST_F(DisplayImage, Mode19WithoutTrailerTakesTheHeaderColoursOver16Defaults) {
    ASSERT_NE(set_display_mode(19), 0);
    auto defaults = std::make_unique<EgaVgaState>(the_machine.ega_vga);
    PcxHeader header = make_header(5, 8, 1, 320, 4, 320);
    // 0xFC cut down to 6 bits is 0x3F, the brightest DAC value, expected in entries 0 to 15;
    // entries 16 to 255 must keep what they held after the mode was set.
    std::memset(header.header_palette, 0xFC, sizeof header.header_palette);
    // Long enough for a trailer, but no marker 769 bytes before the end.
    const std::vector<Bytes> lines(4, Bytes(VGA256_WIDTH, 0x21));
    const std::string path = put("nt.pcx", make_pcx(header, lines));
    ASSERT_EQ(display_image(path.c_str(), 19, 0), 1);
    for (int i = 0; i < PCX_TRAILER_COLOURS; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(the_machine.ega_vga.dac[i][c], i < PCX_HEADER_COLOURS ? 0x3F : defaults->dac[i][c]) << i;
        }
    }
}

TEST_F(DisplayImage, MoreThanFourPlanes) {
    ASSERT_NE(set_display_mode(18), 0);
    // Six planes of 2 bytes make a line of 12. Plane p gets the values 2p + 1 and 2p + 2, and the
    // F9 to FC of planes 4 and 5 would stand out if they landed on a lower plane.
    const PcxHeader header = make_header(2, 1, 6, 16, 1, 2);
    const std::string path =
        put("six.pcx", make_pcx(header, {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF9, 0xFA, 0xFB, 0xFC}}));
    ASSERT_EQ(display_image(path.c_str(), 18, 0), 1);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(the_machine.ega_vga.planes[p][0], 2 * p + 1) << p;
        EXPECT_EQ(the_machine.ega_vga.planes[p][1], 2 * p + 2) << p;
    }
}

// 3 planes of 11000 bytes make a line of 33000 bytes: past 32767, still a
// line, decoded whole and shown as far as the screen reaches.
TEST_F(DisplayImage, LinesLongerThan32767Bytes) {
    ASSERT_NE(set_display_mode(19), 0);
    constexpr int WIDE = 11000;
    std::vector<Bytes> lines;
    for (int n = 0; n < 2; ++n) {
        Bytes line;
        for (int p = 0; p < 3; ++p) {
            // Each plane's part starts from another line number, so showing plane 1 or 2 in place
            // of plane 0 would be seen.
            const Bytes part = picture_line(n + 10 * p, WIDE);
            line.insert(line.end(), part.begin(), part.end());
        }
        lines.push_back(line);
    }
    const std::string path = put("wide.pcx", make_pcx(make_header(2, 8, 3, WIDE, 2, WIDE), lines));
    ASSERT_EQ(display_image(path.c_str(), 19, 0), 1);
    EXPECT_EQ(vga256_screen_line(0, VGA256_WIDTH), picture_line(0, VGA256_WIDTH));
    EXPECT_EQ(vga256_screen_line(1, VGA256_WIDTH), picture_line(1, VGA256_WIDTH));
}

TEST_F(DisplayImage, FailuresWithoutAPicture) {
    ASSERT_NE(set_display_mode(18), 0);
    Status status = Status::OK;
    EXPECT_EQ(display_image(dir.file("missing.pcx").c_str(), 18, 0, &status), 0);
    EXPECT_EQ(status, Status::CANNOT_OPEN);
    PcxHeader invalid = make_header(2, 1, 4, 8, 1, 2);
    invalid.manufacturer = 0;
    EXPECT_EQ(display_image(put("bad.pcx", make_pcx(invalid, {Bytes(8, 0)})).c_str(), 18, 0, &status), 0);
    EXPECT_EQ(status, Status::NOT_PCX);
    // The first byte is valid, but 100 bytes are fewer than the 128 of a header, so the reason is
    // the length and not the format.
    EXPECT_EQ(display_image(put("short.pcx", Bytes(100, PCX_MANUFACTURER)).c_str(), 18, 0, &status), 0);
    EXPECT_EQ(status, Status::CUT_SHORT);
    const std::string good = put("good.pcx", make_pcx(make_header(2, 1, 4, 8, 1, 2), {Bytes(8, 0xFF)}));
    for (int16_t mode : {7, 12, 20}) {
        EXPECT_EQ(display_image(good.c_str(), mode, 0, &status), 0) << mode;
        EXPECT_EQ(status, Status::UNSUPPORTED_MODE) << mode;
    }
    EXPECT_EQ(the_machine.ega_vga.planes[0][0], 0);
}

// Each allocation and each stream operation failing in turn, from a file and
// from memory: 0 with a reason, and nothing left allocated or open. The last
// run, with no failure left to deliver, succeeds.
TEST_F(DisplayImage, EachFailureInTurn) {
    const Bytes trailer = grey_trailer();
    const Bytes bytes = make_pcx(make_header(5, 8, 1, 32, 3, 32), picture_lines(3, 32), &trailer);
    const std::string path = put("f.pcx", bytes);
    for (const bool from_memory : {false, true}) {
        for (FaultKind kind : {FAULT_HEAP_ALLOC, FAULT_FILE_OPEN, FAULT_FILE_SEEK, FAULT_FILE_READ, FAULT_FILE_GET_BYTE,
                               FAULT_FILE_CLOSE}) {
            // Has no end condition: the loop leaves by the break below at the first call number
            // that the run no longer reaches. With 7 such operations, calls 1 to 7 fail and call 8
            // succeeds.
            for (long long call = 1;; ++call) {
                SCOPED_TRACE(testing::Message()
                             << (from_memory ? "memory " : "file ") << fault_kind_name(kind) << ":" << call);
                power_on(CARD_VGA);
                ASSERT_NE(set_display_mode(19), 0);
                fault_arm(kind, call);
                Status status = Status::OK;
                const int result = from_memory ? display_image_memory(bytes.data(), bytes.size(), 19, 0, &status)
                                               : display_image(path.c_str(), 19, 0, &status);
                const bool fired = fault_fired(kind) != 0;
                fault_reset();
                EXPECT_EQ(heap_blocks_in_use(), heap_before);
                if (!fired) {
                    EXPECT_EQ(result, 1);
                    EXPECT_EQ(status, Status::OK);
                    break;
                }
                EXPECT_EQ(result, 0);
                EXPECT_NE(status, Status::OK) << "a failure gives its reason";
                ASSERT_LT(call, 5000);
            }
        }
    }
}

TEST_F(DisplayImage, FailedCloseKeepsWhatWasDrawn) {
    ASSERT_NE(set_display_mode(19), 0);
    const std::string path = put("c.pcx", make_pcx(make_header(2, 8, 1, 320, 2, 320), picture_lines(2, 320)));
    fault_arm(FAULT_FILE_CLOSE, 1);
    EXPECT_EQ(display_image(path.c_str(), 19, 0), 0);
    EXPECT_EQ(vga256_screen_line(1, VGA256_WIDTH), picture_line(1, VGA256_WIDTH));
}

} // namespace
