// What the monitor shows: the adapter's video memory and colour registers
// turned into an RGB picture at the mode's own size.
//
// Each frame first builds a small table from pixel value to RGB for the
// adapter and mode (CGA palettes, EGA palette codes, VGA palette registers
// and DAC), then turns every byte of video memory into its pixels with
// shifts and table lookups only.
#include "monitor/render.h"

#include <cstring>

#include "pc/bios/bda_access.h"
#include "pc/machine.h"
#include "pc/video/mode_table.h"

namespace pcximg::pc {

namespace {

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr uint32_t CGA_MEMORY_MASK = CGA_MEMORY_SIZE - 1;
constexpr uint32_t PLANE_MASK = 0xFFFF;
constexpr uint8_t SIX_BITS = 0x3F;

// The 16 CGA colours: AAh a primary, 55h for intensity, colour 6 brown.
constexpr Rgb CGA_COLOURS[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
constexpr Rgb BLACK = {0x00, 0x00, 0x00};
constexpr Rgb WHITE = {0xFF, 0xFF, 0xFF};

// Palette colours 1-3 of the CGA's 320x200 modes, before intensity.
constexpr int CGA_PALETTE_GREEN_RED_BROWN[3] = {2, 4, 6};
constexpr int CGA_PALETTE_CYAN_MAGENTA_WHITE[3] = {3, 5, 7};
constexpr int CGA_PALETTE_CYAN_RED_WHITE[3] = {3, 4, 7};
constexpr int CGA_BRIGHT = 8;

// SPREAD[b]: the 8 bits of b, leftmost pixel first, one to a nibble, so four
// planes combine into eight 4-bit pixel values with three shifts and ORs.
struct SpreadTable {
    uint32_t bits[256];
};
constexpr SpreadTable make_spread_table() {
    SpreadTable table{};
    for (int value = 0; value < 256; ++value) {
        uint32_t spread = 0;
        for (int pixel = 0; pixel < 8; ++pixel) {
            spread |= static_cast<uint32_t>((value >> (7 - pixel)) & 1) << (28 - 4 * pixel);
        }
        table.bits[value] = spread;
    }
    return table;
}
constexpr SpreadTable SPREAD = make_spread_table();

uint8_t dac_to_8_bits(uint8_t component) {
    const uint8_t value = component & SIX_BITS;
    return static_cast<uint8_t>((value << 2) | (value >> 4));
}

Rgb dac_colour(int index) {
    const uint8_t* entry = the_machine.ega_vga.dac[index & the_machine.ega_vga.pel_mask];
    return Rgb{dac_to_8_bits(entry[0]), dac_to_8_bits(entry[1]), dac_to_8_bits(entry[2])};
}

// Mode 19: the attribute controller passes each 4-bit half of the pixel
// byte through the palette registers and joins their low four bits into the
// DAC index. After a mode set the registers are the identity, so the byte
// is the index until a program changes them (int 10h AH=0Bh does).
int vga256_dac_index(int value) {
    const uint8_t* palette = the_machine.ega_vga.palette;
    return ((palette[value >> 4] & 0x0F) << 4) | (palette[value & 0x0F] & 0x0F);
}

// A 6-bit palette code as a 350-line monitor reads it: rgbRGB.
Rgb ega_colour_350_lines(uint8_t code) {
    constexpr int LEVEL_STEP = 0x55; // levels 0-3 become 00h, 55h, AAh, FFh
    auto component = [code](int primary_bit) {
        return static_cast<uint8_t>(rgbrgb_level(code, primary_bit) * LEVEL_STEP);
    };
    return Rgb{component(RGBRGB_RED), component(RGBRGB_GREEN), component(RGBRGB_BLUE)};
}

// A 6-bit palette code as a 200-line monitor reads it: RGB plus intensity
// (bit 4), the 16 CGA colours.
Rgb ega_colour_200_lines(uint8_t code) { return CGA_COLOURS[(code & 0x07) | ((code & 0x10) >> 1)]; }

// A palette code on the monochrome monitor of mode 15: bit 3 video, bit 4
// intensity; intensity without video shows dim.
Rgb ega_colour_monochrome(uint8_t code) {
    constexpr uint8_t LEVELS[4] = {0x00, 0xAA, 0x55, 0xFF};
    const uint8_t level = LEVELS[(code >> 3) & 0x03];
    return Rgb{level, level, level};
}

// Pixel value (4 bits) -> colour plane enable -> palette register -> the
// colour the EGA's monitor or the VGA's DAC makes of it.
Rgb attribute_colour(int pixel, const ModeSetup& geometry) {
    const EgaVgaState& state = the_machine.ega_vga;
    const uint8_t code = state.palette[pixel & state.colour_plane_enable & 0x0F] & SIX_BITS;
    if (the_machine.adapter == CARD_VGA) {
        const int high = (state.colour_select & 0x0C) << 4;
        const int middle =
            (state.attribute_mode & ATTRIBUTE_MODE_SELECT_45) ? (state.colour_select & 0x03) << 4 : (code & 0x30);
        return dac_colour(high | middle | (code & 0x0F));
    }
    switch (geometry.ega_monitor) {
    case EGA_MONITOR_MONO: return ega_colour_monochrome(code);
    case EGA_MONITOR_350_LINES: return ega_colour_350_lines(code);
    case EGA_MONITOR_200_LINES:
    case EGA_MONITOR_NONE: break;
    }
    return ega_colour_200_lines(code);
}

// Colours of the CGA card itself in modes 4-6.
void cga_card_colours(const ModeSetup& geometry, Rgb* colours) {
    const uint8_t select = the_machine.cga.colour_select;
    if (geometry.layout == PIXELS_CGA_1BPP) {
        colours[0] = BLACK;
        colours[1] = CGA_COLOURS[select & CGA_SELECT_COLOUR];
        return;
    }
    const int* palette = (the_machine.cga.mode_control & CGA_MODE_BLACK_AND_WHITE) ? CGA_PALETTE_CYAN_RED_WHITE
                         : (select & CGA_SELECT_PALETTE)                           ? CGA_PALETTE_CYAN_MAGENTA_WHITE
                                                                                   : CGA_PALETTE_GREEN_RED_BROWN;
    const int bright = (select & CGA_SELECT_INTENSITY) ? CGA_BRIGHT : 0;
    colours[0] = CGA_COLOURS[select & CGA_SELECT_COLOUR];
    for (int value = 1; value < 4; ++value) {
        colours[value] = CGA_COLOURS[palette[value - 1] + bright];
    }
}

// The pixel-value-to-colour table of the current mode; false when the
// monitor shows nothing but black (video disabled).
bool build_colours(const ModeSetup& geometry, Rgb* colours) {
    switch (geometry.layout) {
    case PIXELS_TEXT: return false;
    case PIXELS_HERCULES:
        colours[0] = BLACK;
        colours[1] = WHITE;
        return (the_machine.hercules.mode_control & HERCULES_MODE_VIDEO_ON) != 0;
    case PIXELS_CHAIN_4:
        for (int value = 0; value < 256; ++value) {
            colours[value] = dac_colour(vga256_dac_index(value));
        }
        return true;
    case PIXELS_CGA_2BPP:
    case PIXELS_CGA_1BPP:
        if (the_machine.adapter == CARD_CGA) {
            cga_card_colours(geometry, colours);
            return (the_machine.cga.mode_control & CGA_MODE_VIDEO_ENABLE) != 0;
        }
        break;
    case PIXELS_PLANAR: break;
    }
    for (int value = 0; value < 16; ++value) {
        colours[value] = attribute_colour(value, geometry);
    }
    return true;
}

// Each byte of video memory becomes its pixels' RGB bytes in one copy from
// a table built for the frame: ByteExpansion<N> holds the N pixels a byte
// value stands for (packed modes), or two pixels a 4-bit value pair stands
// for (planar modes).
template <int PIXELS>
struct ByteExpansion {
    uint8_t rgb[256][PIXELS * 3];
};

// The pixels of every byte value in a packed layout of 8 / PIXELS bits a pixel.
template <int PIXELS>
void expand_packed(const Rgb* colours, ByteExpansion<PIXELS>* table) {
    constexpr int BITS = 8 / PIXELS;
    constexpr int MASK = (1 << BITS) - 1;
    for (int value = 0; value < 256; ++value) {
        for (int pixel = 0; pixel < PIXELS; ++pixel) {
            const Rgb& colour = colours[(value >> (8 - BITS * (pixel + 1))) & MASK];
            std::memcpy(&table->rgb[value][pixel * 3], &colour, 3);
        }
    }
}

// The two pixels of every pair of 4-bit values (left one in the high nibble).
void expand_pairs(const Rgb* colours, ByteExpansion<2>* table) {
    for (int value = 0; value < 256; ++value) {
        std::memcpy(&table->rgb[value][0], &colours[value >> 4], 3);
        std::memcpy(&table->rgb[value][3], &colours[value & 0x0F], 3);
    }
}

// The 16 KB the CPU sees at B800h in modes 4-6. On the EGA and VGA, odd/even
// addressing keeps CPU offset o in plane o & 1 at plane offset o (modes 4
// and 5); mode 6 keeps everything in plane 0.
void cga_view(const ModeSetup& geometry, uint8_t* view) {
    if (the_machine.adapter == CARD_CGA) {
        std::memcpy(view, the_machine.cga.memory, CGA_MEMORY_MASK + 1);
        return;
    }
    const EgaVgaState& state = the_machine.ega_vga;
    const uint32_t plane_mask = geometry.layout == PIXELS_CGA_2BPP ? 1 : 0;
    for (uint32_t offset = 0; offset <= CGA_MEMORY_MASK; ++offset) {
        view[offset] = state.planes[offset & plane_mask][offset];
    }
}

// Modes 4-6 and Hercules: lines in interleaved banks of `bank_size` bytes.
template <int PIXELS>
void render_banked(const ModeSetup& geometry, const ByteExpansion<PIXELS>& table, const uint8_t* memory, int banks,
                   uint32_t bank_size, uint8_t* out) {
    for (int y = 0; y < geometry.height; ++y) {
        const uint8_t* line = memory + static_cast<uint32_t>(y % banks) * bank_size +
                              static_cast<uint32_t>((y / banks) * geometry.bytes_per_line);
        for (int column = 0; column < geometry.bytes_per_line; ++column) {
            std::memcpy(out, table.rgb[line[column]], PIXELS * 3);
            out += PIXELS * 3;
        }
    }
}

void render_planar(const ModeSetup& geometry, const ByteExpansion<2>& pairs, uint8_t* out) {
    const EgaVgaState& state = the_machine.ega_vga;
    const uint32_t start = bda_word(BDA_PAGE_START);
    for (int y = 0; y < geometry.height; ++y) {
        const uint32_t line = start + static_cast<uint32_t>(y * geometry.bytes_per_line);
        for (int column = 0; column < geometry.bytes_per_line; ++column) {
            const uint32_t offset = (line + static_cast<uint32_t>(column)) & PLANE_MASK;
            const uint32_t pixels = SPREAD.bits[state.planes[0][offset]] | (SPREAD.bits[state.planes[1][offset]] << 1) |
                                    (SPREAD.bits[state.planes[2][offset]] << 2) |
                                    (SPREAD.bits[state.planes[3][offset]] << 3);
            std::memcpy(out, pairs.rgb[pixels >> 24], 6);
            std::memcpy(out + 6, pairs.rgb[(pixels >> 16) & 0xFF], 6);
            std::memcpy(out + 12, pairs.rgb[(pixels >> 8) & 0xFF], 6);
            std::memcpy(out + 18, pairs.rgb[pixels & 0xFF], 6);
            out += 24;
        }
    }
}

void render_chain4(const ModeSetup& geometry, const Rgb* colours, uint8_t* out) {
    const EgaVgaState& state = the_machine.ega_vga;
    const uint32_t pixels = static_cast<uint32_t>(geometry.width * geometry.height);
    for (uint32_t offset = 0; offset < pixels; ++offset) {
        std::memcpy(out, &colours[state.planes[offset & 3][offset]], 3);
        out += 3;
    }
}

const uint8_t* hercules_page() {
    const HerculesState& state = the_machine.hercules;
    const bool page_1 = (state.mode_control & HERCULES_MODE_PAGE_1) && (state.config & HERCULES_CONFIG_MAP_PAGE_1);
    return state.memory + (page_1 ? HERCULES_PAGE_SIZE : 0);
}

// Tables for one frame, kept out of the stack.
struct FrameTables {
    ByteExpansion<8> one_bit;
    ByteExpansion<4> two_bits;
    ByteExpansion<2> pairs;
    uint8_t cga_view[CGA_MEMORY_MASK + 1];
};

FrameTables frame;

} // namespace

int render_screen(ScreenPicture* picture) {
    const ModeSetup* geometry = mode_setup(the_machine.adapter, the_machine.mode);
    if (geometry == nullptr || !mode_is_graphics(geometry)) {
        return 0;
    }
    picture->width = geometry->width;
    picture->height = geometry->height;
    Rgb colours[256];
    if (!build_colours(*geometry, colours)) {
        std::memset(picture->rgb, 0, static_cast<size_t>(geometry->width * geometry->height * 3));
        return 1;
    }
    switch (geometry->layout) {
    case PIXELS_CGA_2BPP:
        cga_view(*geometry, frame.cga_view);
        expand_packed(colours, &frame.two_bits);
        render_banked(*geometry, frame.two_bits, frame.cga_view, 2, CGA_BANK_SIZE, picture->rgb);
        break;
    case PIXELS_CGA_1BPP:
        cga_view(*geometry, frame.cga_view);
        expand_packed(colours, &frame.one_bit);
        render_banked(*geometry, frame.one_bit, frame.cga_view, 2, CGA_BANK_SIZE, picture->rgb);
        break;
    case PIXELS_PLANAR:
        expand_pairs(colours, &frame.pairs);
        render_planar(*geometry, frame.pairs, picture->rgb);
        break;
    case PIXELS_CHAIN_4: render_chain4(*geometry, colours, picture->rgb); break;
    case PIXELS_HERCULES:
        expand_packed(colours, &frame.one_bit);
        render_banked(*geometry, frame.one_bit, hercules_page(), 4, HERCULES_BANK_SIZE, picture->rgb);
        break;
    case PIXELS_TEXT: break;
    }
    return 1;
}

} // namespace pcximg::pc
