// What each mode shows on each adapter, as the conversion's knowledge of the
// display path has it (lumisk's screens check the whole of it end to end).
#include <gtest/gtest.h>

#include "pcximg/convert/mode_colours.h"
#include "pcximg/format/pc_colours.h"

using namespace pcximg;

namespace {

bool shows(const ShownPalette& palette, int entry, int pc_colour) {
    const Rgb8 c = palette.colours[entry];
    return c.red == PC_COLOURS[pc_colour][0] && c.green == PC_COLOURS[pc_colour][1] &&
           c.blue == PC_COLOURS[pc_colour][2];
}

TEST(ModeColours, AdaptersHaveTheirModes) {
    for (int16_t mode = 0; mode < 21; ++mode) {
        const bool cga = mode >= 4 && mode <= 6;
        EXPECT_EQ(adapter_has_mode(AdapterKind::CGA, mode), cga) << mode;
        EXPECT_EQ(adapter_has_mode(AdapterKind::EGA, mode), cga || (mode >= 13 && mode <= 16)) << mode;
        EXPECT_EQ(adapter_has_mode(AdapterKind::VGA, mode), cga || (mode >= 13 && mode <= 19)) << mode;
        EXPECT_EQ(adapter_has_mode(AdapterKind::HERCULES, mode), 0) << mode;
    }
}

// Mode 6: the PC BIOS makes the header's colour the foreground on black; the
// EGA and VGA BIOS make it the background and cyan the foreground.
TEST(ModeColours, ModeSixForegroundPerAdapter) {
    ModeColours rules;
    ShownPalette palette;
    ASSERT_EQ(mode_colours(AdapterKind::CGA, 6, &rules), 1);
    fixed_palette(&rules, 12, &palette);
    EXPECT_TRUE(shows(palette, 0, 0));
    EXPECT_TRUE(shows(palette, 1, 12));
    EXPECT_EQ(palette.header_palette[0], 0xC0);
    for (AdapterKind adapter : {AdapterKind::EGA, AdapterKind::VGA}) {
        ASSERT_EQ(mode_colours(adapter, 6, &rules), 1);
        fixed_palette(&rules, 12, &palette);
        EXPECT_TRUE(shows(palette, 0, 12));
        EXPECT_TRUE(shows(palette, 1, 3));
    }
}

// Modes 4 and 5: 16 backgrounds with the colour set and intensity from
// header byte 3; the CGA's mode 5 has cyan/red/white only.
TEST(ModeColours, CgaSetsAndTheirHeaderBytes) {
    ModeColours rules;
    ShownPalette palette;
    ASSERT_EQ(mode_colours(AdapterKind::EGA, 4, &rules), 1);
    EXPECT_EQ(rules.set_count, 64);
    fixed_palette(&rules, 9 * 4 + 3, &palette); // background 9, palette number 3
    EXPECT_EQ(palette.header_palette[0], 0x90);
    EXPECT_EQ(palette.header_palette[3], 0x60);
    EXPECT_TRUE(shows(palette, 0, 9));
    EXPECT_TRUE(shows(palette, 1, 11));
    EXPECT_TRUE(shows(palette, 2, 13));
    EXPECT_TRUE(shows(palette, 3, 15));
    ASSERT_EQ(mode_colours(AdapterKind::VGA, 5, &rules), 1);
    EXPECT_EQ(rules.set_count, 64) << "on a VGA mode 5 shows what mode 4 shows";
    ASSERT_EQ(mode_colours(AdapterKind::CGA, 5, &rules), 1);
    EXPECT_EQ(rules.set_count, 32);
    fixed_palette(&rules, 2 * 2 + 0, &palette); // background 2, dim
    EXPECT_TRUE(shows(palette, 1, 3));
    EXPECT_TRUE(shows(palette, 2, 4));
    EXPECT_TRUE(shows(palette, 3, 7));
    EXPECT_EQ(palette.header_palette[3], 0x00);
}

TEST(ModeColours, LatticesOfEachMonitor) {
    ModeColours rules;
    ASSERT_EQ(mode_colours(AdapterKind::EGA, 16, &rules), 1);
    EXPECT_EQ(rules.freedom, COLOURS_LATTICE);
    EXPECT_EQ(rules.level_count, 4);
    EXPECT_EQ(rules.greys_only, 0);
    ASSERT_EQ(mode_colours(AdapterKind::EGA, 15, &rules), 1);
    EXPECT_EQ(rules.greys_only, 1) << "the monochrome monitor";
    ASSERT_EQ(mode_colours(AdapterKind::EGA, 14, &rules), 1);
    EXPECT_EQ(rules.freedom, COLOURS_FIXED_SETS) << "200 lines: the 16 fixed colours";
    ASSERT_EQ(mode_colours(AdapterKind::VGA, 14, &rules), 1);
    EXPECT_EQ(rules.freedom, COLOURS_LATTICE);
    ASSERT_EQ(rules.level_count, 64);
    for (int v = 0; v < 64; ++v) {
        EXPECT_EQ(rules.levels[v] >> 2, v) << "the DAC keeps a component's top six bits";
    }
}

// The header triple of each shown colour is one the display turns back into it.
TEST(ModeColours, HeaderTriplesOfTheEgaModes) {
    ModeColours rules;
    ShownPalette palette;
    ASSERT_EQ(mode_colours(AdapterKind::EGA, 13, &rules), 1);
    fixed_palette(&rules, 0, &palette);
    // Brown: strong red and green, no intensity, on a 200-line monitor.
    EXPECT_EQ(palette.header_palette[3 * 6] >> 6, 2);
    EXPECT_EQ(palette.header_palette[3 * 6 + 1] >> 6, 2);
    EXPECT_EQ(palette.header_palette[3 * 6 + 2] >> 6, 0);
    ASSERT_EQ(mode_colours(AdapterKind::EGA, 15, &rules), 1);
    palette.entries = 4;
    const uint8_t levels[4] = {0x00, 0x55, 0xAA, 0xFF};
    for (int k = 0; k < 4; ++k) {
        palette.colours[k] = Rgb8{levels[k], levels[k], levels[k]};
    }
    lattice_header(&rules, &palette);
    // Pixel values 0, 1, 4, 5; green's weak bit is the intensity, blue's the video bit.
    const int values[4] = {0, 1, 4, 5};
    const int video[4] = {0, 0, 1, 1};
    const int intensity[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        const uint8_t* triple = palette.header_palette + 3 * values[k];
        EXPECT_EQ((triple[2] >> 6) & 1, video[k]) << k;
        EXPECT_EQ((triple[1] >> 6) & 1, intensity[k]) << k;
    }
}

} // namespace
