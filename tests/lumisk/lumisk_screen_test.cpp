// lumisk end to end: the screen it leaves (the monitor's PNG) against the
// picture independent decoders read from the same file, clipped to the
// screen and coloured the way the mode colours pixel values.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "pcximg/screen/video_modes.h"
#include "tests/lumisk/lumisk_fixture.h"
#include "tests/support/decode_picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

using Rgb = std::array<uint8_t, 3>;

// The 16 colours of an RGBI monitor; colour 6 is brown.
constexpr Rgb CGA_COLOURS[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// The index into CGA_COLOURS that mode_colour gives lit mode 6 pixels on an EGA or VGA.
constexpr int CGA_CYAN = 3;

// What the expected screen is worked out from: the header gives size, layout and 16-colour
// palette, and the trailer, empty when there is none, gives the 256-colour palette.
struct PictureFile {
    std::string path;
    PcxHeader header;
    Bytes trailer; // 768 bytes when the file has one
};

PictureFile read_picture_file(const std::string& path) {
    PictureFile file{path, {}, {}};
    const Bytes bytes = read_bytes(path);
    std::memcpy(&file.header, bytes.data(), sizeof file.header);
    // The version, the length and the marker byte must all agree, because the marker's value can
    // also turn up in ordinary image data. The length test keeps the marker position from falling
    // inside the header of a short file.
    if (file.header.version == PCX_VERSION_3_0 && bytes.size() >= PCX_HEADER_SIZE + PCX_TRAILER_SIZE &&
        bytes[bytes.size() - PCX_TRAILER_SIZE] == PCX_TRAILER_MARKER) {
        file.trailer.assign(bytes.end() - PCX_TRAILER_PALETTE_SIZE, bytes.end());
    }
    return file;
}

// The header's bounds are inclusive, hence the added one: x from 0 to 319 is 320 pixels.
int picture_width(const PcxHeader& h) { return pcx_get16(h.x_max) - pcx_get16(h.x_min) + 1; }
int picture_height(const PcxHeader& h) { return pcx_get16(h.y_max) - pcx_get16(h.y_min) + 1; }
// Bits over all planes: 1 bit in 4 planes gives 4 (16 values), and 8 bits in 1 plane gives 8 (256
// values).
int value_bits(const PcxHeader& h) { return h.bits_per_pixel * h.plane_count; }

// Palettes are packed triples, so entry 5 starts at byte 15. The index is not checked here;
// callers keep it within the palette they pass.
Rgb triple(const uint8_t* palette, int index) {
    return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
}

// The pixel values of a decoded picture: each colour looked up in the file's
// palette. Decoders that ignore the palette of a two-colour picture give
// black and white; those are read as values 0 and 1.
bool pixel_values(const PictureFile& file, const Bytes& rgb, std::vector<int>* values, std::string* why) {
    // The trailer counts just for 8-bit pictures; one with fewer bits is looked up in the header
    // palette even if a trailer follows it.
    const bool with_trailer = !file.trailer.empty() && value_bits(file.header) == 8;
    // The search stops at the entries the pixels can address: 2 for 1 bit, 4 for 2 bits. This way
    // a leftover colour further on in the palette cannot be taken for a match.
    const int entries = with_trailer ? PCX_TRAILER_COLOURS : std::min(PCX_HEADER_COLOURS, 1 << value_bits(file.header));
    const uint8_t* palette = with_trailer ? file.trailer.data() : file.header.header_palette;
    values->clear();
    for (size_t at = 0; at + 2 < rgb.size(); at += 3) {
        const Rgb colour{rgb[at], rgb[at + 1], rgb[at + 2]};
        int value = -1;
        // The first match ends the search, so of two equal entries the lower number is reported;
        // the decoded colour alone cannot tell them apart.
        for (int k = 0; k < entries && value < 0; ++k) {
            if (triple(palette, k) == colour) {
                value = k;
            }
        }
        // This comes after the palette search so that a file whose palette holds black or white
        // keeps its own numbering: with white as entry 0 and black as entry 1, black has already
        // been read as 1.
        if (value < 0 && value_bits(file.header) == 1 && (colour == Rgb{0, 0, 0} || colour == Rgb{255, 255, 255})) {
            value = colour[0] ? 1 : 0;
        }
        if (value < 0) {
            std::ostringstream message;
            message << "colour " << int(colour[0]) << "," << int(colour[1]) << "," << int(colour[2])
                    << " is not in the file's palette";
            *why = message.str();
            return false;
        }
        values->push_back(value);
    }
    return true;
}

// Packs the top two bits of each component into a six-bit rgbRGB code: bit 7 gives the strong bits
// 2 to 0, bit 6 the weak bits 5 to 3. Brown AA 55 00 has strong red (4) and weak green (0x10), so
// its code is 0x14.
uint8_t ega_code(const Rgb& c) {
    auto bit = [](uint8_t component, int which) { return (component >> which) & 1; };
    return static_cast<uint8_t>(bit(c[0], 6) << 5 | bit(c[1], 6) << 4 | bit(c[2], 6) << 3 | bit(c[0], 7) << 2 |
                                bit(c[1], 7) << 1 | bit(c[2], 7));
}

// The colour a pixel value shows after lumisk programmed the file's palette.
Rgb mode_colour(const PictureFile& file, const std::string& adapter, int16_t mode, int value) {
    // The mode has to be one the table holds, as the row is used unchecked; fitting_modes takes
    // its modes from that table.
    const VideoMode* row = find_video_mode(mode);
    const uint8_t* header_palette = file.header.header_palette;
    switch (row->layout) {
    case VideoLayout::VGA256:
        // Without a trailer the header's 16 colours repeat through the 256 values, so value 0x23
        // shows entry 3.
        return file.trailer.empty() ? triple(header_palette, value & 0x0F) : triple(file.trailer.data(), value);
    case VideoLayout::CGA: {
        // For CGA pictures the header palette holds settings, not colours: the high four bits of
        // its first byte number the background, so 0x10 means blue.
        const int background = header_palette[0] >> 4;
        // A CGA uses the background number as the colour of lit pixels and leaves the rest black.
        // The other adapters show cyan on that background.
        if (mode == 6) {
            if (adapter == "cga") {
                return value ? CGA_COLOURS[background] : CGA_COLOURS[0];
            }
            return value ? CGA_COLOURS[CGA_CYAN] : CGA_COLOURS[background];
        }
        if (value == 0) {
            return CGA_COLOURS[background];
        }
        // Bit 5 of the fourth palette byte picks the colour set and bit 6 makes it bright. For
        // 0x60 the number is 3: set 1 with 8 added, so values 1 to 3 show colours 11, 13 and 15.
        const int number = (header_palette[3] >> 5) & 3;
        static constexpr int SETS[3][3] = {{2, 4, 6}, {3, 5, 7}, {3, 4, 7}}; // the last: mode 5 on a CGA
        // In mode 5 on a CGA the set bit has no effect, though the bright bit still applies below.
        const int set = adapter == "cga" && mode == 5 ? 2 : number & 1;
        // Value 0 returned earlier as the background, so value - 1 runs from 0 to 2 for two-bit
        // pixels.
        return CGA_COLOURS[SETS[set][value - 1] + (number & 2 ? 8 : 0)];
    }
    case VideoLayout::PLANAR: {
        // Dropping planes folds values together: in mode 15 value 2 shows as 0 and value 15 as 5.
        const int enabled = mode == 15 ? 0x05 : 0x0F; // mode 15 shows planes 0 and 2
        const Rgb colour = triple(header_palette, value & enabled);
        if (adapter == "vga") {
            return colour;
        }
        const uint8_t code = ega_code(colour);
        if (mode == 15) { // the monochrome monitor: bit 3 video, bit 4 intensity
            static constexpr uint8_t LEVELS[4] = {0x00, 0xAA, 0x55, 0xFF};
            // Other bits of the code do not count here. AA AA AA sets just bits 2 to 0 and so
            // comes out black, while 55 55 55 sets bits 3 and 4 and comes out at full brightness.
            const uint8_t level = LEVELS[(code >> 3) & 3];
            return {level, level, level};
        }
        if (row->screen_height >= 350) { // rgbRGB
            // The strong bit adds 0xAA and the weak bit 0x55, so both give 0xFF. Code 0x14 comes
            // back as AA 55 00, the reverse of ega_code.
            auto level = [code](int strong, int weak) {
                return static_cast<uint8_t>(((code >> strong) & 1) * 0xAA + ((code >> weak) & 1) * 0x55);
            };
            return {level(2, 5), level(1, 4), level(0, 3)};
        }
        // On 200-line screens the EGA drives the monitor with four signals: the strong bits, and
        // bit 4 as intensity. Code 0x14 therefore becomes 4 + 8 = 12, light red, where a 350-line
        // mode shows brown.
        return CGA_COLOURS[(code & 7) | ((code & 0x10) >> 1)];
    }
    // Not reached from these tests, since fitting_modes leaves this layout out for each adapter.
    case VideoLayout::HERCULES: break;
    }
    return {0, 0, 0};
}

// The screen lumisk should leave: the picture's values from the top left,
// cut at the screen's edges, value 0 elsewhere; planar modes keep only the
// planes the adapter has.
Bytes expected_screen(const PictureFile& file, const std::vector<int>& values, const std::string& adapter,
                      int16_t mode) {
    const VideoMode* row = find_video_mode(mode);
    const int width = picture_width(file.header);
    const int height = picture_height(file.header);
    // One bit for each plane in the file: 1 plane keeps values 0 and 1, 3 planes keep 0 to 7. The
    // other layouts pass all eight bits.
    const int plane_values =
        row->layout == VideoLayout::PLANAR ? (1 << std::min<int>(file.header.plane_count, 4)) - 1 : 0xFF;
    Bytes screen;
    for (int y = 0; y < row->screen_height; ++y) {
        for (int x = 0; x < row->screen_width; ++x) {
            // Values are stored by the picture's width, not the screen's, so x must be tested too:
            // past the right edge the index would run into the next row. The area outside gets
            // value 0, which still goes through mode_colour and need not be black.
            const int value = x < width && y < height ? values[static_cast<size_t>(y * width + x)] & plane_values : 0;
            const Rgb colour = mode_colour(file, adapter, mode, value);
            screen.insert(screen.end(), colour.begin(), colour.end());
        }
    }
    return screen;
}

// The picture's pixel values as one independent decoder read them.
struct DecodedValues {
    std::string decoder;
    std::vector<int> values;
};

// The file read by each of `decoders` that can read it.
std::vector<DecodedValues> decode_independently(const PictureFile& file, const std::vector<std::string>& decoders) {
    std::vector<DecodedValues> decoded;
    for (const std::string& decoder : decoders) {
        SCOPED_TRACE("decoded by " + decoder);
        int width = 0;
        int height = 0;
        const Bytes rgb = oracle_rgb(decoder, file.path, &width, &height);
        // A decoder that cannot read the file is passed over without a failure; the check after
        // the loop asks that at least one could.
        if (rgb.empty()) {
            continue;
        }
        EXPECT_EQ(width, picture_width(file.header));
        EXPECT_EQ(height, picture_height(file.header));
        DecodedValues entry{decoder, {}};
        std::string why;
        // The expectations above do not stop the function, so this keeps out values laid out for
        // another size, which expected_screen would index by the header's width.
        if (width == picture_width(file.header) && height == picture_height(file.header)) {
            EXPECT_TRUE(pixel_values(file, rgb, &entry.values, &why)) << why;
            decoded.push_back(entry);
        }
    }
    // With an empty list check_screen would compare nothing and pass, so this makes it a failure.
    EXPECT_FALSE(decoded.empty()) << "no independent decoder could read " << file.path;
    return decoded;
}

// Shows the file with lumisk and compares the screen with the picture as
// each independent decoder read it.
void check_screen(const std::string& folder, const PictureFile& file, const std::vector<DecodedValues>& decoded,
                  const std::string& adapter, int16_t mode) {
    SCOPED_TRACE(std::filesystem::path(file.path).filename().string() + " in mode " + std::to_string(mode) + " on " +
                 adapter);
    const std::string png = folder + "/screen-" + adapter + "-" + std::to_string(mode) + ".png";
    const ProgramRun run = run_lumisk(folder, {file.path, std::to_string(mode)}, adapter, png);
    // A failed ASSERT leaves just this function; the caller goes on with its next mode.
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes screen;
    int screen_width = 0;
    int screen_height = 0;
    ASSERT_TRUE(read_png_rgb(png, &screen, &screen_width, &screen_height));
    const VideoMode* row = find_video_mode(mode);
    // Both sizes must hold before the comparison, which indexes the screen by the length of the
    // expected bytes.
    ASSERT_EQ(screen_width, row->screen_width);
    ASSERT_EQ(screen_height, row->screen_height);
    // Low bits are dropped because the hardware cannot show them: on a VGA 0xFF and 0xFC both
    // become 63 and count as equal. For the others a shift of 6 leaves the levels 0 to 3.
    const int shift = adapter == "vga" ? 2 : 6; // the DAC's 6 bits, or the 2-bit levels of the EGA and CGA
    for (const DecodedValues& entry : decoded) {
        SCOPED_TRACE("decoded by " + entry.decoder);
        const Bytes expected = expected_screen(file, entry.values, adapter, mode);
        int wrong = 0;
        for (size_t at = 0; at < expected.size(); ++at) {
            // The counter goes up when a component differs, and just the first difference is
            // reported in detail. It counts components, so one wrong pixel can add up to three.
            if ((expected[at] >> shift) != (screen[at] >> shift) && wrong++ == 0) {
                // Three bytes make a pixel: byte 1925 is pixel 641, which is (1, 1) on a screen
                // 640 wide.
                const size_t pixel = at / 3;
                ADD_FAILURE() << "first difference at (" << pixel % row->screen_width << ", "
                              << pixel / row->screen_width << "): screen " << int(screen[at]) << ", expected "
                              << int(expected[at]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Modes whose layout suits the picture's, on the adapter; with `whole`, only
// those whose screen holds all of it.
std::vector<int16_t> fitting_modes(const PcxHeader& h, const std::string& adapter, bool whole) {
    std::vector<int16_t> modes;
    const int bits = value_bits(h);
    for (const VideoMode& row : VIDEO_MODES) {
        // A VGA has every layout but Hercules, an EGA the CGA layouts and modes 13 to 16, and any
        // other name the CGA layouts alone.
        const bool adapter_has = adapter == "vga" ? row.layout != VideoLayout::HERCULES
                                 : adapter == "ega"
                                     ? row.layout == VideoLayout::CGA || (row.mode >= 13 && row.mode <= 16)
                                     : row.layout == VideoLayout::CGA;
        // A picture can suit several layouts: one bit in one plane fits a one-bit CGA mode and the
        // planar modes. An 8-bit picture in three planes fits none, so the list comes back empty.
        const bool kind_fits = row.layout == VideoLayout::VGA256   ? bits == 8 && h.plane_count == 1
                               : row.layout == VideoLayout::CGA    ? bits == row.bits_per_pixel
                               : row.layout == VideoLayout::PLANAR ? h.bits_per_pixel == 1 && h.plane_count <= 4
                                                                   : false;
        const bool size_fits =
            !whole || (picture_width(h) <= row.screen_width && picture_height(h) <= row.screen_height);
        if (adapter_has && kind_fits && size_fits) {
            modes.push_back(row.mode);
        }
    }
    return modes;
}

// Keeps the order of oracle_tools, which decides the two that decoders_for takes.
std::vector<std::string> available_decoders() {
    std::vector<std::string> decoders;
    for (const std::string& tool : oracle_tools()) {
        if (oracle_available(tool)) {
            decoders.push_back(tool);
        }
    }
    return decoders;
}

// Two decoders at most, the generator of the file excluded, to keep the runs
// short. ImageMagick reads one-bit pictures with their two colours swapped
// (pcxtoppm, Pillow and FFmpeg agree with each other), so it is not asked
// about those.
std::vector<std::string> decoders_for(const std::string& encoder, const PcxHeader& header) {
    // An empty encoder name excludes no tool. The result can be empty when too little is
    // installed, and decode_independently then reports a failure.
    std::vector<std::string> chosen;
    for (const std::string& tool : available_decoders()) {
        const bool swaps_two_colours = tool == "convert" && value_bits(header) == 1;
        if (tool != encoder && !swaps_two_colours && chosen.size() < 2) {
            chosen.push_back(tool);
        }
    }
    return chosen;
}

// One adapter per test, so that the runs can go side by side.
struct LumiskScreen : ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Adapters, LumiskScreen, ::testing::Values("vga", "ega", "cga"));

TEST_P(LumiskScreen, SamplePicturesInEveryModeTheyFit) {
    const std::string adapter = GetParam();
    ScratchDir dir;
    int samples = 0;
    for (const KitSample& sample : make_kit_samples(dir.path)) {
        const PictureFile file = read_picture_file(dir.file(sample.name));
        // Samples are shown just where the whole picture fits; cutting at the edges is left to the
        // encoder test.
        const std::vector<int16_t> modes = fitting_modes(file.header, adapter, true);
        if (!modes.empty()) {
            // Decoding does not depend on the mode, so it is done once for each file and shared by
            // the runs below.
            const std::vector<DecodedValues> decoded = decode_independently(file, decoders_for("", file.header));
            for (int16_t mode : modes) {
                check_screen(dir.path, file, decoded, adapter, mode);
            }
        }
        // Samples without a fitting mode count as well, so the final check shows that there were
        // samples, not that one was displayed.
        ++samples;
    }
    EXPECT_GT(samples, 0);
}

// Source pictures for the independent encoders, as PPM files.
Bytes pattern_ppm(int width, int height, const std::vector<Rgb>& colours, int cell) {
    Bytes rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bars `cell` wide, moved on by one colour every cell + 3 rows and bent by the product
            // term. With cell 13, (26, 16) gives 2 + 1 + 0, colour 3. Row 0 of a 200-wide picture
            // already reaches colour 15, so all sixteen appear.
            const Rgb& c = colours[static_cast<size_t>((x / cell + y / (cell + 3) + x * y / 997) % colours.size())];
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    return make_ppm(width, height, rgb);
}

std::vector<Rgb> sixteen_colours() { return std::vector<Rgb>(std::begin(CGA_COLOURS), std::end(CGA_COLOURS)); }

std::vector<Rgb> many_colours(int count) {
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i) {
        // The casts wrap modulo 256: i = 7 gives 3, 220, 125. As 37 is odd, red differs for each i
        // below 256, so no two colours are the same up to that count.
        colours.push_back(
            {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 5), static_cast<uint8_t>(i * 91)});
    }
    return colours;
}

// The encoder field carries the name its toolset has as a decoder, so ppmtopcx files say
// "pcxtoppm" and decoders_for can keep a tool from judging its own output.
struct EncodedFile {
    std::string encoder; // the oracle name of the tool that wrote it
    std::string name;
    int width;
    int height;
    std::vector<Rgb> colours;
    std::vector<std::string> command; // {program, arguments...}; IN and a final OUT are replaced
    bool to_standard_output;
};

// The command is taken by value, so the table entry keeps its markers.
std::vector<std::string> with_paths(std::vector<std::string> command, const std::string& in, const std::string& out) {
    const std::string out_marker = "OUT";
    for (std::string& part : command) {
        if (part == "IN") {
            part = in;
        } else if (part.ends_with(out_marker)) { // also "PCX:OUT"
            // Whatever stands before the marker is kept: "PCX:OUT" becomes "PCX:" and the path,
            // which tells ImageMagick the format.
            part = part.substr(0, part.size() - out_marker.size()) + out;
        }
    }
    return command;
}

bool tool_present(const std::string& program) { return std::filesystem::exists(program); }

TEST_P(LumiskScreen, FilesFromIndependentEncoders) {
    const std::string adapter = GetParam();
    // Under python3 -c the arguments after the script start at sys.argv[1]: the input, the output
    // and, here, the number of colours.
    const std::string pillow_p =
        "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('P', palette=Image.ADAPTIVE, "
        "colors=int(sys.argv[3])).save(sys.argv[2])\n";
    const std::string pillow_grey =
        "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('L').save(sys.argv[2])\n";
    const std::string pillow_mono =
        "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('1').save(sys.argv[2])\n";
    const std::vector<Rgb> black_white = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<Rgb> four = {{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}};
    // Some sizes exceed a screen on purpose of coverage: 500 x 300 is cut on both sides at 320 x
    // 200 but just in height at 640 x 200.
    const std::vector<EncodedFile> files = {
        {"pcxtoppm", "netpbm-16.pcx", 200, 120, sixteen_colours(), {"/usr/bin/ppmtopcx", "IN"}, true},
        {"pcxtoppm", "netpbm-16-wide.pcx", 500, 300, sixteen_colours(), {"/usr/bin/ppmtopcx", "IN"}, true},
        {"pcxtoppm", "netpbm-mono.pcx", 400, 250, black_white, {"/usr/bin/ppmtopcx", "IN"}, true},
        {"pcxtoppm", "netpbm-cga.pcx", 301, 180, four, {"/usr/bin/ppmtopcx", "-packed", "IN"}, true},
        {"pcxtoppm", "netpbm-256.pcx", 320, 200, many_colours(200), {"/usr/bin/ppmtopcx", "IN"}, true},
        {"convert",
         "magick-256.pcx",
         400,
         250,
         many_colours(230),
         {"/usr/bin/convert", "IN", "-type", "Palette", "PCX:OUT"},
         false},
        {"convert",
         "magick-16.pcx",
         150,
         90,
         sixteen_colours(),
         {"/usr/bin/convert", "IN", "-type", "Palette", "PCX:OUT"},
         false},
        {"pillow",
         "pillow-256.pcx",
         333,
         211,
         many_colours(180),
         {"/usr/bin/python3", "-c", pillow_p, "IN", "OUT", "180"},
         false},
        {"pillow",
         "pillow-grey.pcx",
         120,
         80,
         many_colours(60),
         {"/usr/bin/python3", "-c", pillow_grey, "IN", "OUT"},
         false},
        {"pillow",
         "pillow-mono.pcx",
         250,
         170,
         black_white,
         {"/usr/bin/python3", "-c", pillow_mono, "IN", "OUT"},
         false},
    };
    ScratchDir dir;
    int shown = 0;
    for (const EncodedFile& f : files) {
        SCOPED_TRACE(f.name);
        // Finding python3 does not show that Pillow is installed, so Pillow is asked for
        // separately.
        if (!tool_present(f.command[0]) || (f.encoder == "pillow" && !oracle_available("pillow"))) {
            continue;
        }
        const std::string source = dir.file(f.name + ".ppm");
        write_bytes(source, pattern_ppm(f.width, f.height, f.colours, 13));
        const std::string out = dir.file(f.name);
        std::vector<std::string> command = with_paths(f.command, source, out);
        const std::string program = command.front();
        command.erase(command.begin());
        const ProgramRun made = run_program(program, command);
        ASSERT_EQ(made.status, 0) << made.err;
        // Such a tool prints the picture, so the captured output has to become a file before it
        // can be read back.
        if (f.to_standard_output) {
            write_bytes(out, Bytes(made.out.begin(), made.out.end()));
        }
        const PictureFile file = read_picture_file(out);
        // The size and layout taken from the header steer all that follows, so a bad header ends
        // the test here.
        ASSERT_TRUE(pcx_header_is_valid(&file.header));
        const std::vector<int16_t> modes = fitting_modes(file.header, adapter, false);
        // This is normal for some pairs: a 256-colour file has no mode on an EGA or CGA.
        if (modes.empty()) {
            continue;
        }
        const std::vector<DecodedValues> decoded = decode_independently(file, decoders_for(f.encoder, file.header));
        for (int16_t mode : modes) {
            check_screen(dir.path, file, decoded, adapter, mode);
            ++shown;
        }
    }
    // If no encoder is installed each file is skipped, and the test fails here instead of passing
    // with nothing shown.
    EXPECT_GT(shown, 0);
}

} // namespace
