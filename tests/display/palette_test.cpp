// Palette programming: the colour conversions, the CGA reading of the header
// palette, mode 19 with and without a trailer, and the VGA test.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "monitor/monitor.h"
#include "monitor/render.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/pc_access.h"
#include "tests/display/display_fixture.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

using Rgb = std::array<uint8_t, 3>;

struct ConversionCase {
    Rgb triple;
    uint8_t ega_code;
    Rgb dac; // 6-bit
};

const ConversionCase CONVERSIONS[] = {
    {{0xFF, 0xAA, 0x55}, 0x2E, {0x3F, 0x2A, 0x15}},
    {{0x00, 0x40, 0x80}, 0x11, {0x00, 0x10, 0x20}},
    {{0x00, 0x00, 0x00}, 0x00, {0x00, 0x00, 0x00}},
    {{0xFF, 0xFF, 0xFF}, 0x3F, {0x3F, 0x3F, 0x3F}},
    {{0x80, 0x00, 0x00}, 0x04, {0x20, 0x00, 0x00}},
    {{0x40, 0x00, 0x00}, 0x20, {0x10, 0x00, 0x00}},
    {{0x00, 0x80, 0x00}, 0x02, {0x00, 0x20, 0x00}},
    {{0x00, 0x00, 0x40}, 0x08, {0x00, 0x00, 0x10}},
    {{0x7F, 0xBF, 0x3F}, 0x22, {0x1F, 0x2F, 0x0F}},
    {{0x03, 0x03, 0x03}, 0x00, {0x00, 0x00, 0x00}}, // the two low bits never count
    {{0xFC, 0x54, 0xA8}, 0x35, {0x3F, 0x15, 0x2A}},
};
constexpr int CONVERSION_COUNT = sizeof CONVERSIONS / sizeof CONVERSIONS[0];

// A 48-byte palette holding the conversion triples, then distinct greys.
Bytes conversion_palette() {
    Bytes palette;
    for (int i = 0; i < PCX_HEADER_COLOURS; ++i) {
        if (i < CONVERSION_COUNT) {
            palette.insert(palette.end(), CONVERSIONS[i].triple.begin(), CONVERSIONS[i].triple.end());
        } else {
            palette.insert(palette.end(), 3, static_cast<uint8_t>(i * 16));
        }
    }
    return palette;
}

// The 6-bit colour that pixel value `value` shows on a VGA in a 16-colour mode.
Rgb vga_shown_colour(int value) {
    const EgaVgaState& vga = the_machine.ega_vga;
    int index = vga.palette[value] & 0x3F;
    if (vga.attribute_mode & 0x80) {
        index = (index & 0x0F) | (vga.colour_select & 0x03) << 4;
    }
    index = (index | (vga.colour_select & 0x0C) << 4) & vga.pel_mask;
    return {vga.dac[index][0], vga.dac[index][1], vga.dac[index][2]};
}

Rgb dac_entry(int index) {
    return {the_machine.ega_vga.dac[index][0], the_machine.ega_vga.dac[index][1], the_machine.ega_vga.dac[index][2]};
}

using DisplayPalette = DisplayTest;

TEST_F(DisplayPalette, PlanarModesOnTheVgaProgramDacColours) {
    const Bytes palette = conversion_palette();
    for (int16_t mode : {13, 14, 16, 18}) {
        SCOPED_TRACE(mode);
        power_on(CARD_VGA);
        ASSERT_NE(set_display_mode(mode), 0);
        ASSERT_EQ(apply_palette(palette.data(), mode), 1);
        for (int i = 0; i < PCX_HEADER_COLOURS; ++i) {
            const Rgb expected = i < CONVERSION_COUNT ? CONVERSIONS[i].dac
                                                      : Rgb{static_cast<uint8_t>(i * 4), static_cast<uint8_t>(i * 4),
                                                            static_cast<uint8_t>(i * 4)};
            EXPECT_EQ(vga_shown_colour(i), expected) << "pixel value " << i;
        }
    }
}

TEST_F(DisplayPalette, PlanarModesOnTheEgaProgramColourCodesAndClearTheOverscan) {
    const Bytes palette = conversion_palette();
    for (int16_t mode : {13, 14, 16}) {
        SCOPED_TRACE(mode);
        power_on(CARD_EGA);
        ASSERT_NE(set_display_mode(mode), 0);
        the_machine.ega_vga.overscan = 0x15;
        ASSERT_EQ(apply_palette(palette.data(), mode), 1);
        for (int i = 0; i < CONVERSION_COUNT; ++i) {
            EXPECT_EQ(the_machine.ega_vga.palette[i], CONVERSIONS[i].ega_code) << "register " << i;
        }
        EXPECT_EQ(the_machine.ega_vga.overscan, 0);
    }
}

TEST_F(DisplayPalette, Mode19WithATrailerSetsAll256Colours) {
    ASSERT_NE(set_display_mode(19), 0);
    Bytes trailer(PCX_TRAILER_PALETTE_SIZE);
    for (size_t at = 0; at < trailer.size(); ++at) {
        trailer[at] = static_cast<uint8_t>(255 - at % 256 + at / 256);
    }
    ASSERT_EQ(apply_palette(trailer.data(), 19), 1);
    for (int i = 0; i < PCX_TRAILER_COLOURS; ++i) {
        const uint8_t* triple = &trailer[3 * static_cast<size_t>(i)];
        EXPECT_EQ(dac_entry(i), (Rgb{static_cast<uint8_t>(triple[0] >> 2), static_cast<uint8_t>(triple[1] >> 2),
                                     static_cast<uint8_t>(triple[2] >> 2)}))
            << "entry " << i;
    }
}

// Without a trailer only the 16 header colours exist: they become DAC 0-15,
// the rest keeps the mode set's 256-colour defaults. The palette is exactly
// 48 bytes on the heap, so the sanitizer build catches a read past it.
TEST_F(DisplayPalette, Mode19WithHeaderColoursKeepsTheDefaultsAbove15) {
    ASSERT_NE(set_display_mode(19), 0);
    std::vector<Rgb> defaults;
    for (int i = 0; i < PCX_TRAILER_COLOURS; ++i) {
        defaults.push_back(dac_entry(i));
    }
    const Bytes palette = conversion_palette();
    ASSERT_EQ(apply_palette_entries(palette.data(), PCX_HEADER_COLOURS, 19), 1);
    for (int i = 0; i < CONVERSION_COUNT; ++i) {
        EXPECT_EQ(dac_entry(i), CONVERSIONS[i].dac) << "entry " << i;
    }
    for (int i = PCX_HEADER_COLOURS; i < PCX_TRAILER_COLOURS; ++i) {
        EXPECT_EQ(dac_entry(i), defaults[static_cast<size_t>(i)]) << "entry " << i;
    }
    EXPECT_EQ(dac_entry(0x20), (Rgb{0x00, 0x00, 0x3F})); // the defaults are the BIOS's, not zeros
}

// The screen of mode 4 with pixel values 0-3 at the top left, as the monitor shows it.
std::vector<Rgb> first_four_pixels() {
    memory_write_byte(far_pointer(0xB800, 0), 0x1B);
    auto picture = std::make_unique<ScreenPicture>();
    EXPECT_EQ(render_screen(picture.get()), 1);
    std::vector<Rgb> pixels;
    for (int x = 0; x < 4; ++x) {
        const uint8_t* p = &picture->rgb[3 * x];
        pixels.push_back({p[0], p[1], p[2]});
    }
    return pixels;
}

TEST_F(DisplayPalette, CgaBackgroundAndPaletteNumberFromBytes0And3) {
    constexpr Rgb LIGHT_BLUE{0x55, 0x55, 0xFF};
    constexpr Rgb BLACK{0x00, 0x00, 0x00};
    struct CgaCase {
        uint8_t byte0;
        uint8_t byte3;
        std::vector<Rgb> pixels;
    };
    const CgaCase cases[] = {
        {0x93, 0x60, {LIGHT_BLUE, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}}, // palette 3
        {0x93, 0x40, {LIGHT_BLUE, {0x55, 0xFF, 0x55}, {0xFF, 0x55, 0x55}, {0xFF, 0xFF, 0x55}}}, // palette 2
        {0x93, 0x20, {LIGHT_BLUE, {0x00, 0xAA, 0xAA}, {0xAA, 0x00, 0xAA}, {0xAA, 0xAA, 0xAA}}}, // palette 1
        {0x93, 0x80, {LIGHT_BLUE, {0x00, 0xAA, 0x00}, {0xAA, 0x00, 0x00}, {0xAA, 0x55, 0x00}}}, // palette 0
        {0x0F, 0x9F, {BLACK, {0x00, 0xAA, 0x00}, {0xAA, 0x00, 0x00}, {0xAA, 0x55, 0x00}}},      // other bits ignored
    };
    for (CardKind adapter : {CARD_CGA, CARD_EGA, CARD_VGA}) {
        for (const CgaCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "adapter " << adapter << " bytes " << std::hex << int(c.byte0) << " " << int(c.byte3));
            power_on(adapter);
            ASSERT_NE(set_display_mode(4), 0);
            Bytes palette(PCX_HEADER_PALETTE_SIZE, 0xFF);
            palette[0] = c.byte0;
            palette[3] = c.byte3;
            ASSERT_EQ(apply_palette(palette.data(), 4), 1);
            EXPECT_EQ(first_four_pixels(), c.pixels);
        }
    }
}

TEST_F(DisplayPalette, Mode6SetsOnlyTheBackground) {
    for (CardKind adapter : {CARD_CGA, CARD_EGA, CARD_VGA}) {
        SCOPED_TRACE(adapter);
        // What the background call alone leaves ...
        power_on(adapter);
        ASSERT_NE(set_display_mode(6), 0);
        Int10Registers background{};
        background.ah = 0x0B;
        background.bl = 0x04;
        int10_call(&background);
        const std::vector<Rgb> expected = first_four_pixels();
        const CardKind kind = adapter;
        // ... is all that a palette with a colour set in byte 3 does.
        power_on(kind);
        ASSERT_NE(set_display_mode(6), 0);
        Bytes palette(PCX_HEADER_PALETTE_SIZE, 0);
        palette[0] = 0x40;
        palette[3] = 0x00; // would select palette 0 if it were looked at
        ASSERT_EQ(apply_palette(palette.data(), 6), 1);
        EXPECT_EQ(first_four_pixels(), expected);
    }
}

TEST_F(DisplayPalette, HerculesAndUnknownModes) {
    const Bytes palette = conversion_palette();
    ASSERT_NE(set_display_mode(18), 0);
    auto before = std::make_unique<EgaVgaState>(the_machine.ega_vga);
    EXPECT_EQ(apply_palette(palette.data(), HERCULES_MODE), 1);
    for (int16_t mode : {7, 12, 20, 3, -1, 254}) {
        EXPECT_EQ(apply_palette(palette.data(), mode), 0) << mode;
    }
    EXPECT_EQ(std::memcmp(before.get(), &the_machine.ega_vga, sizeof(EgaVgaState)), 0);
}

// The VGA test answers 1 only on a VGA, in any mode, and changes nothing of
// the adapter; without its buffer it takes the adapter for an older one, so
// the display programs a VGA the EGA way.
TEST_F(DisplayPalette, AdapterIsVgaOnlyOnTheVga) {
    const std::pair<CardKind, int> cases[] = {{CARD_VGA, 1}, {CARD_EGA, 0}, {CARD_CGA, 0}, {CARD_HERCULES, 0}};
    for (const auto& [adapter, answer] : cases) {
        power_on(adapter);
        EXPECT_EQ(adapter_is_vga(), answer) << adapter;
    }
    power_on(CARD_VGA);
    ASSERT_NE(set_display_mode(19), 0);
    auto before = std::make_unique<EgaVgaState>(the_machine.ega_vga);
    EXPECT_EQ(adapter_is_vga(), 1);
    EXPECT_EQ(std::memcmp(before.get(), &the_machine.ega_vga, sizeof(EgaVgaState)), 0);
    fault_arm(FAULT_HEAP_ALLOC, 1);
    EXPECT_EQ(adapter_is_vga(), 1) << "the heap running out makes a VGA an older adapter";
}

TEST_F(DisplayPalette, NoTableNoProgramming) {
    struct FaultCase {
        CardKind adapter;
        int16_t mode;
        int entries;
        int failing_allocation;
    };
    const FaultCase cases[] = {
        {CARD_VGA, 18, 16, 1},                         // the DAC values
        {CARD_EGA, 16, 16, 1},                         // the BIOS table
        {CARD_VGA, 19, 256, 1},                        // the 256 DAC values
        {CARD_VGA, 19, 16, 1},  {CARD_VGA, 19, 16, 2}, // the copy of the DAC's defaults
    };
    const Bytes palette(PCX_TRAILER_PALETTE_SIZE, 0xC4);
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " allocation " << c.failing_allocation);
        power_on(c.adapter);
        ASSERT_NE(set_display_mode(c.mode), 0);
        auto before = std::make_unique<EgaVgaState>(the_machine.ega_vga);
        fault_arm(FAULT_HEAP_ALLOC, c.failing_allocation);
        EXPECT_EQ(apply_palette_entries(palette.data(), c.entries, c.mode), 0);
        EXPECT_EQ(std::memcmp(before.get(), &the_machine.ega_vga, sizeof(EgaVgaState)), 0);
        EXPECT_EQ(heap_blocks_in_use(), heap_before);
        fault_reset();
    }
}

} // namespace
