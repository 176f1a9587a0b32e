// Round trips through the screen: a picture is displayed, the screen is
// captured, and the file must hold the same pixels as the screen and the
// colours the monitor shows, read by our decoder and by independent ones.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "monitor/monitor.h"
#include "monitor/render.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/palette_capture.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/decode_picture.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

constexpr int SOLID_WIDTH = 70; // longer than a run of 63

int pixel_value(int x, int y, int levels) {
    if (x < SOLID_WIDTH) {
        return (y / 8) % levels;
    }
    return (x * 3 + y * 5 + (x ^ y)) % levels;
}

// The rgbRGB codes whose colour a 200-line and a 350-line EGA monitor show
// alike, so a picture in modes 13 and 14 means the same to both readings.
// There are only 15; the last code (AAAA00 on a 350-line monitor, brown on
// a 200-line one) is used in mode 16 alone.
constexpr uint8_t SHARED_CODES[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x38,
                                      0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x06};
constexpr int SHARED_CODE_COUNT = 15;

uint8_t code_component(uint8_t code, int strong_bit, int weak_bit) {
    return static_cast<uint8_t>(0xAA * ((code >> strong_bit) & 1) + 0x55 * ((code >> weak_bit) & 1));
}

// The codes an EGA's monochrome monitor shows as black, normal, dim and
// bright (bits 3 and 4), for the values mode 15 shows (0, 1, 4, 5).
uint8_t monochrome_code(int value) {
    constexpr uint8_t CODES[8] = {0x00, 0x08, 0x00, 0x08, 0x10, 0x18, 0x10, 0x18};
    return CODES[value & 5];
}

// 16 header colours: spread out on a VGA, the shared codes on an EGA, and
// there in mode 15 the four levels its monitor shows.
Bytes header_palette_for(CardKind adapter, int16_t mode) {
    Bytes palette(PCX_HEADER_PALETTE_SIZE);
    for (int i = 0; i < PCX_HEADER_COLOURS; i++) {
        if (adapter == CARD_EGA && mode == 15) {
            palette[3 * i] = 0;
            palette[3 * i + 1] = code_component(monochrome_code(i), 1, 4);
            palette[3 * i + 2] = code_component(monochrome_code(i), 0, 3);
        } else if (adapter == CARD_EGA) {
            palette[3 * i] = code_component(SHARED_CODES[i], 2, 5);
            palette[3 * i + 1] = code_component(SHARED_CODES[i], 1, 4);
            palette[3 * i + 2] = code_component(SHARED_CODES[i], 0, 3);
        } else {
            palette[3 * i] = static_cast<uint8_t>(i * 17);
            palette[3 * i + 1] = static_cast<uint8_t>((i * 97 + 40) % 256);
            palette[3 * i + 2] = static_cast<uint8_t>(255 - (i * 53) % 256);
        }
    }
    return palette;
}

Bytes trailer_palette() {
    Bytes palette(PCX_TRAILER_PALETTE_SIZE);
    for (int i = 0; i < PCX_TRAILER_COLOURS; i++) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7 + 30) % 256);
        palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
    }
    return palette;
}

struct Source {
    Bytes file;
    std::vector<uint32_t> values; // what the screen must show, pixel by pixel
};

// A picture filling the screen of `mode`, in the mode's own layout.
Source source_picture(CardKind adapter, int16_t mode, int version = PCX_VERSION_3_0) {
    const ScreenShape shape = screen_shape(mode);
    const bool ega_200_lines = adapter == CARD_EGA && (mode == 13 || mode == 14);
    const int levels = ega_200_lines ? SHARED_CODE_COUNT : 1 << (shape.bits_per_pixel * shape.planes);
    const int plane_bytes = (shape.width * shape.bits_per_pixel + 7) / 8;
    const int bytes_per_line = plane_bytes + plane_bytes % 2;
    PcxHeader header =
        make_header(version, shape.bits_per_pixel, shape.planes, shape.width, shape.height, bytes_per_line);
    const Bytes palette = header_palette_for(adapter, mode);
    std::copy(palette.begin(), palette.end(), header.header_palette);
    if (mode >= 4 && mode <= 6) {
        header.header_palette[0] = 0x10; // background colour 1
        header.header_palette[3] = 0x20; // colour set 1, dim
    }
    Source source;
    std::vector<Bytes> lines;
    for (int y = 0; y < shape.height; y++) {
        Bytes line(static_cast<size_t>(bytes_per_line * shape.planes), 0);
        for (int x = 0; x < shape.width; x++) {
            const int value = pixel_value(x, y, levels);
            source.values.push_back(static_cast<uint32_t>(value));
            for (int plane = 0; plane < shape.planes; plane++) {
                const int bits = (value >> (plane * shape.bits_per_pixel)) & ((1 << shape.bits_per_pixel) - 1);
                const int bit = x * shape.bits_per_pixel;
                const int shift = 8 - shape.bits_per_pixel - bit % 8;
                line[static_cast<size_t>(plane * bytes_per_line + bit / 8)] |= static_cast<uint8_t>(bits << shift);
            }
        }
        lines.push_back(line);
    }
    const Bytes trailer = trailer_palette();
    source.file = make_pcx(header, lines, mode == 19 ? &trailer : nullptr);
    return source;
}

// Empty when every component of the two pictures is within `tolerance`,
// else the first pixel that is not.
std::string colour_mismatch(const Bytes& ours, const Bytes& screen, int width, int tolerance) {
    if (ours.size() != screen.size()) {
        return "sizes differ: " + std::to_string(ours.size()) + " and " + std::to_string(screen.size());
    }
    for (size_t i = 0; i < ours.size(); i++) {
        if (std::abs(ours[i] - screen[i]) > tolerance) {
            const size_t pixel = i / 3;
            std::ostringstream text;
            text << "pixel (" << pixel % width << ", " << pixel / width << ") component " << i % 3 << ": "
                 << int{ours[i]} << " against " << int{screen[i]};
            return text.str();
        }
    }
    return "";
}

// Empty when the colours of `rgb` tell exactly the pixel values apart:
// equal values have equal colours and different values different ones.
std::string partition_mismatch(const std::vector<uint32_t>& values, const Bytes& rgb, int width) {
    if (rgb.size() != values.size() * 3) {
        return "sizes differ";
    }
    std::map<uint32_t, uint32_t> colour_of;
    std::map<uint32_t, uint32_t> value_of;
    for (size_t pixel = 0; pixel < values.size(); pixel++) {
        const uint32_t colour =
            (uint32_t{rgb[3 * pixel]} << 16) | (uint32_t{rgb[3 * pixel + 1]} << 8) | rgb[3 * pixel + 2];
        const auto [by_value, new_value] = colour_of.emplace(values[pixel], colour);
        const auto [by_colour, new_colour] = value_of.emplace(colour, values[pixel]);
        if (by_value->second != colour || by_colour->second != values[pixel]) {
            std::ostringstream text;
            text << "pixel (" << pixel % width << ", " << pixel / width << ") value " << values[pixel];
            return text.str();
        }
    }
    return "";
}

Bytes screen_rgb(const ScreenPicture& picture) {
    return Bytes(picture.rgb, picture.rgb + static_cast<size_t>(picture.width) * picture.height * 3);
}

struct RoundTrip {
    CardKind adapter;
    int16_t mode;
};

// The colours the file holds are the monitor's in the EGA and VGA modes;
// the CGA and Hercules modes' files carry no colours.
bool colours_comparable(const RoundTrip& c) { return c.mode >= 13 && c.mode <= 19; }

// How far the file's colours may lie from the monitor's: the DAC's 6 bits
// or the EGA's 2 bits a component (FCh, A8h, 54h against FFh, AAh, 55h);
// an EGA's monochrome greys are tinted in blue so that they keep the codes
// the monitor reads when shown again (A8A8C0h for AAAAAAh, 54543Ch for 555555h).
int colour_tolerance(const RoundTrip& c) { return c.adapter == CARD_EGA && c.mode == 15 ? 0x19 : 3; }

// The values the screen shows: in mode 15 only planes 0 and 2 reach the
// palette; the file keeps all four as video memory holds them.
std::vector<uint32_t> shown_values(const std::vector<uint32_t>& values, int16_t mode) {
    std::vector<uint32_t> shown = values;
    if (mode == 15) {
        for (uint32_t& value : shown) {
            value &= 5;
        }
    }
    return shown;
}

// Which independent decoders tell the pixels of a layout apart, and whether
// their colours are the file's: two-colour files come out black and white,
// and 2-bit files with a palette of zeros only pcxtoppm separates (a CGA
// capture's palette bytes hold settings, which it would read as colours: it
// is given the file with those bytes cleared).
std::vector<std::pair<std::string, bool>> oracles_for(int16_t mode) {
    const ScreenShape shape = screen_shape(mode);
    if (shape.bits_per_pixel == 2) {
        return {{"pcxtoppm", false}};
    }
    if (shape.bits_per_pixel == 1 && shape.planes == 1) {
        return {{"pcxtoppm", false}, {"convert", false}, {"pillow", false}, {"ffmpeg", false}};
    }
    return {{"pcxtoppm", true}, {"convert", true}, {"pillow", true}, {"ffmpeg", true}};
}

// Displays the source, captures the screen and checks the file against
// the screen and the source's pixels.
void round_trip(const ScratchDir& dir, const RoundTrip& c, const Source& source) {
    auto picture = std::make_unique<ScreenPicture>();
    const std::string in = dir.file("in.pcx");
    const std::string out = dir.file("MIRVANTO.PCX");
    write_bytes(in, source.file);
    SaveAreaHook* hook = nullptr;
    if (c.adapter == CARD_EGA && c.mode >= 13) {
        ASSERT_EQ(install_save_area(&hook), 1);
    }
    ASSERT_EQ(display_image(in.c_str(), c.mode, 0), 1);
    ASSERT_EQ(render_screen(picture.get()), 1);
    const ScreenShape shape = screen_shape(c.mode);
    ASSERT_EQ(picture->width, shape.width);
    ASSERT_EQ(picture->height, shape.height);
    EXPECT_EQ(capture_to_file(out.c_str(), c.mode, 0, 720, 480), 1);
    if (hook != nullptr) {
        remove_save_area(hook);
    }

    const DecodedPicture ours = decode_picture(out);
    ASSERT_TRUE(ours.ok);
    ASSERT_EQ(ours.width, shape.width);
    ASSERT_EQ(ours.height, shape.height);
    EXPECT_EQ(ours.values, source.values) << "the pixels the display wrote";
    const Bytes screen = screen_rgb(*picture);
    const std::vector<uint32_t> shown = shown_values(source.values, c.mode);
    if (colours_comparable(c)) {
        EXPECT_EQ(colour_mismatch(ours.rgb, screen, shape.width, colour_tolerance(c)), "");
    } else {
        EXPECT_EQ(partition_mismatch(ours.values, screen, shape.width), "") << "the screen shows the values";
    }
    std::string oracle_input = out;
    if (shape.bits_per_pixel == 2) {
        Bytes file = read_bytes(out);
        std::fill(file.begin() + 16, file.begin() + 16 + PCX_HEADER_PALETTE_SIZE, 0);
        oracle_input = dir.file("settings-cleared.pcx");
        write_bytes(oracle_input, file);
    }
    for (const auto& [tool, exact] : oracles_for(c.mode)) {
        if (!oracle_available(tool)) {
            continue;
        }
        SCOPED_TRACE(tool);
        int width = 0;
        int height = 0;
        const Bytes theirs = oracle_rgb(tool, oracle_input, &width, &height);
        ASSERT_EQ(width, shape.width);
        ASSERT_EQ(height, shape.height);
        EXPECT_EQ(partition_mismatch(shown, theirs, width), "");
        if (exact && colours_comparable(c)) {
            EXPECT_EQ(colour_mismatch(theirs, screen, width, colour_tolerance(c)), "");
        }
    }
}

using CaptureRoundTrip = CaptureTest;

TEST_F(CaptureRoundTrip, CapturedFileHoldsThePixelsAndColoursOfTheScreen) {
    const RoundTrip cases[] = {
        {CARD_VGA, 4},  {CARD_VGA, 5},  {CARD_VGA, 6},  {CARD_VGA, 13}, {CARD_VGA, 14},
        {CARD_VGA, 15}, {CARD_VGA, 16}, {CARD_VGA, 17}, {CARD_VGA, 18}, {CARD_VGA, 19},
        {CARD_EGA, 4},  {CARD_EGA, 6},  {CARD_EGA, 13}, {CARD_EGA, 14}, {CARD_EGA, 15},
        {CARD_EGA, 16}, {CARD_CGA, 4},  {CARD_CGA, 5},  {CARD_CGA, 6},  {CARD_HERCULES, HERCULES_MODE},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode);
        power_on_in_mode(c.adapter, c.mode);
        round_trip(dir, c, source_picture(c.adapter, c.mode));
    }
}

TEST_F(CaptureRoundTrip, PictureWithoutPaletteKeepsTheColoursOfTheModeSet) {
    // A version-3 file leaves the palette alone: the file must record the
    // mode set's colours, on an EGA through the save area's first contents.
    const RoundTrip cases[] = {{CARD_EGA, 16}, {CARD_VGA, 13}, {CARD_VGA, 16}, {CARD_VGA, 17}, {CARD_VGA, 18}};
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode);
        power_on_in_mode(c.adapter, c.mode);
        round_trip(dir, c, source_picture(c.adapter, c.mode, PCX_VERSION_2_8_NO_PALETTE));
    }
}

} // namespace
