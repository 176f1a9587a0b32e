// The DAC tables the IBM VGA BIOS loads at a mode set, generated from
// their rules (the 256-colour table entry for entry as the BIOS has it).
#include "pc/bios/bios_dac_tables.h"

#include "pc/video/ega_vga.h"

namespace pcximg::pc {

namespace {

constexpr uint8_t LEVEL_STEP = 0x15; // rgbRGB levels 0-3 become 00h, 15h, 2Ah, 3Fh
constexpr uint8_t PRIMARY = 2 * LEVEL_STEP;
constexpr uint8_t FULL = 0x3F;
constexpr int SIXTEEN_COLOUR_ENTRIES = 64;
constexpr int RAMP_GROUPS_START = 0x20;
constexpr int RAMP_GROUP_SIZE = 24;
constexpr int RAMP_GROUPS = 9;
constexpr int VGA256_ENTRIES = RAMP_GROUPS_START + RAMP_GROUPS * RAMP_GROUP_SIZE; // F8h

// CGA colours 0-7 as rgbRGB codes: colour 6 is brown (dark yellow with half green).
constexpr uint8_t CGA_CODES[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07};
constexpr uint8_t CGA_BRIGHT = 0x38;

constexpr uint8_t GREYS[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                               0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// lo, a, b, c, hi of the nine hue circles: bright, medium and dark, each
// saturated, medium and pale.
constexpr uint8_t RAMPS[RAMP_GROUPS][5] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
};

// The wave lo a b c hi hi hi hi hi hi hi hi hi c b a lo lo lo lo lo lo lo lo.
uint8_t ramp_wave(const uint8_t* ramp, int k) {
    static constexpr uint8_t STEP[RAMP_GROUP_SIZE] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                                      4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    return ramp[STEP[k % RAMP_GROUP_SIZE]];
}

void set_rgb(uint8_t rgb[3], uint8_t red, uint8_t green, uint8_t blue) {
    rgb[0] = red;
    rgb[1] = green;
    rgb[2] = blue;
}

// A 6-bit rgbRGB palette code as the 350-line rule shows it.
void rgbrgb_colour(uint8_t code, uint8_t rgb[3]) {
    auto level = [code](int primary_bit) { return static_cast<uint8_t>(rgbrgb_level(code, primary_bit) * LEVEL_STEP); };
    set_rgb(rgb, level(RGBRGB_RED), level(RGBRGB_GREEN), level(RGBRGB_BLUE));
}

// Bit 4 of the index picks the bright colours 8-15, which have no brown
// exception: bright colour 6 is yellow (3Eh).
uint8_t cga_code(int index) {
    return (index & 0x10) ? static_cast<uint8_t>((index & 7) | CGA_BRIGHT) : CGA_CODES[index & 7];
}

void vga256_colour(int index, uint8_t rgb[3]) {
    if (index < 0x10) {
        rgbrgb_colour(cga_code((index & 7) | ((index & 8) << 1)), rgb);
    } else if (index < RAMP_GROUPS_START) {
        const uint8_t grey = GREYS[index - 0x10];
        set_rgb(rgb, grey, grey, grey);
    } else if (index < VGA256_ENTRIES) {
        const int group = (index - RAMP_GROUPS_START) / RAMP_GROUP_SIZE;
        const int k = (index - RAMP_GROUPS_START) % RAMP_GROUP_SIZE;
        const uint8_t* ramp = RAMPS[group];
        set_rgb(rgb, ramp_wave(ramp, k), ramp_wave(ramp, k + 16), ramp_wave(ramp, k + 8));
    } else {
        set_rgb(rgb, 0, 0, 0);
    }
}

} // namespace

int dac_default_count(DacDefault table) { return table == DAC_256 ? VGA256_ENTRIES : SIXTEEN_COLOUR_ENTRIES; }

void dac_default_colour(DacDefault table, int index, uint8_t rgb[3]) {
    switch (table) {
    case DAC_CGA: rgbrgb_colour(cga_code(index), rgb); break;
    case DAC_EGA: rgbrgb_colour(static_cast<uint8_t>(index & 0x3F), rgb); break;
    case DAC_MONO: {
        const int level = index & 0x18;
        const uint8_t value = level == 0 ? 0 : level == 0x18 ? FULL : PRIMARY;
        set_rgb(rgb, value, value, value);
        break;
    }
    case DAC_256: vga256_colour(index, rgb); break;
    }
}

} // namespace pcximg::pc
