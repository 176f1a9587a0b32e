// The CGA and Hercules memory layouts: a pixel written at the address the
// layout gives for (x, y) is the one the monitor shows at (x, y).
#include <gtest/gtest.h>

#include <memory>

#include "emulator_test_support.h"
#include "monitor/monitor.h"
#include "monitor/render.h"
#include "pc/bios/power_on.h"
#include "pcximg/screen/pc_access.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

// These tests check that the address arithmetic for CGA and Hercules graphics agrees with the
// renderer. A place function turns a coordinate into an offset and a bit mask, the mask is stored
// through the CPU's memory path, and the rendered picture is searched for lit pixels. The result
// depends on the global machine, so a case resets the adapter, sets the mode, writes and renders
// in that order. A last test looks at the CGA memory itself instead of a picture.
struct Pixel {
    int x;
    int y;
};

const Pixel CGA_PIXELS[] = {{0, 0}, {1, 0},   {3, 0},     {4, 1},     {8, 1},
                            {5, 2}, {100, 7}, {319, 198}, {319, 199}, {639, 199}};
const Pixel HERCULES_PIXELS[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {5, 5}, {100, 7}, {719, 346}, {719, 347}};

// The facts' formulas: offset within the segment and the pixel's bit mask.
struct Place {
    uint16_t offset;
    uint8_t bits;
};

// In mode 4, pixel (319,199) is on an odd line: 0x2000 + 99 * 80 + 79 = 0x3F3F, with mask 0xC0 >>
// 6 = 0x03. The mask sets both bits of a pixel, giving value 3.
Place cga_place(int16_t mode, Pixel p) {
    const uint16_t line = static_cast<uint16_t>((p.y & 1) * 0x2000 + (p.y >> 1) * 80);
    if (mode == 6) {
        return {static_cast<uint16_t>(line + (p.x >> 3)), static_cast<uint8_t>(0x80 >> (p.x & 7))};
    }
    return {static_cast<uint16_t>(line + (p.x >> 2)), static_cast<uint8_t>(0xC0 >> (2 * (p.x & 3)))};
}

// Four banks of 0x2000 bytes hold the lines by y modulo 4. Pixel (719,347) gives 0x6000 + 86 * 90
// + 89 = 0x7E95 and mask 0x01.
Place hercules_place(Pixel p) {
    return {static_cast<uint16_t>((p.y & 3) * 0x2000 + (p.y >> 2) * 90 + (p.x >> 3)),
            static_cast<uint8_t>(0x80 >> (p.x & 7))};
}

// Exactly one pixel of the picture is not black, and it is (x, y).
void expect_only_lit(const ScreenPicture& picture, Pixel p) {
    // The count catches an entirely black picture, for which the check inside the loop would not
    // run at all.
    int lit = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* rgb = &picture.rgb[(y * picture.width + x) * 3];
            if (rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0) {
                ++lit;
                EXPECT_TRUE(x == p.x && y == p.y) << "lit at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(lit, 1);
}

TEST(LineAddresses, CgaModesOnEveryColourAdapter) {
    auto picture = std::make_unique<ScreenPicture>();
    for (CardKind adapter : {CARD_CGA, CARD_EGA, CARD_VGA}) {
        for (int16_t mode : {int16_t(4), int16_t(6)}) {
            for (Pixel p : CGA_PIXELS) {
                // Mode 4 is 320 pixels wide, so (639,199) applies to mode 6 alone.
                if (mode == 4 && p.x >= 320) {
                    continue;
                }
                SCOPED_TRACE(testing::Message()
                             << adapter_label(adapter) << " mode " << mode << " pixel " << p.x << "," << p.y);
                // Without a reset for each pixel, the one lit before could still be in memory and
                // break the count of one.
                machine_reset(adapter);
                ASSERT_EQ(set_display_mode(mode), 1);
                const Place place = cga_place(mode, p);
                memory_write_byte(far_pointer(VIDEO_SEGMENT_CGA, place.offset), place.bits);
                ASSERT_EQ(render_screen(picture.get()), 1);
                expect_only_lit(*picture, p);
            }
        }
    }
}

TEST(LineAddresses, HerculesPagesAtB000AndB800) {
    auto picture = std::make_unique<ScreenPicture>();
    for (uint16_t segment : {VIDEO_SEGMENT_HERCULES, VIDEO_SEGMENT_CGA}) {
        for (Pixel p : HERCULES_PIXELS) {
            SCOPED_TRACE(testing::Message()
                         << "segment " << std::hex << segment << std::dec << " pixel " << p.x << "," << p.y);
            machine_reset(CARD_HERCULES);
            ASSERT_EQ(set_display_mode(HERCULES_MODE), 1);
            if (segment == VIDEO_SEGMENT_CGA) {
                // This is the 0x0A left by the mode set with bit 7 added. Without it page 0 stays
                // on screen and the byte at B800h is not seen.
                port_write_word(0x3B8, 0x8A); // show page 1
            }
            const Place place = hercules_place(p);
            memory_write_byte(far_pointer(segment, place.offset), place.bits);
            ASSERT_EQ(render_screen(picture.get()), 1);
            EXPECT_EQ(picture->width, 720);
            EXPECT_EQ(picture->height, 348);
            expect_only_lit(*picture, p);
        }
    }
}

// The CGA's 16 KB appear twice in its 32 KB window.
TEST(LineAddresses, CgaMemoryIsMirroredAtBC00) {
    machine_reset(CARD_CGA);
    ASSERT_EQ(set_display_mode(6), 1);
    // BC00h lies 0x4000 bytes above B800h, so this is window offset 0x60F0, which wraps at 16 KB
    // to 0x20F0.
    memory_write_byte(far_pointer(0xBC00, 0x20F0), 0x42);
    EXPECT_EQ(memory_read_byte(far_pointer(0xB800, 0x20F0)), 0x42);
    EXPECT_EQ(the_machine.cga.memory[0x20F0], 0x42);
}

} // namespace
