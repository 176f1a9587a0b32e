// pcxconv's files held against codecs that are not its own. PNG inputs
// written by Pillow and ImageMagick, of every kind a PNG file has (palette,
// palette with tRNS, grey, grey with alpha, RGBA, 16-bit grey and colour),
// are converted to PCX and read back by the independent PCX readers that
// read the layout pcxconv chose; PCX files written by ImageMagick, Pillow
// and FFmpeg are converted to PNG and read by Pillow and netpbm. Every
// pixel is compared exactly, alpha included. A test whose tools are
// missing is skipped.
//
// Which readers read which layout (Debian 12): 8 bits x 1 or 3 planes all
// four; 1 bit x 1 plane netpbm, Pillow and FFmpeg (ImageMagick shows it
// inverted); 1 bit x 2 or 4 planes netpbm, ImageMagick and FFmpeg (Pillow
// reads the planes as if the lines had no padding byte); 8 bits x 4 planes
// (RGBA) ImageMagick alone (Pillow and FFmpeg refuse it, netpbm takes the
// fourth plane for an intensity that scales the other three).
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/decode_picture.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

constexpr int WIDTH = 37; // odd, so that lines have padding
constexpr int HEIGHT = 13;

// Four bytes a pixel, row by row.
struct RgbaPicture {
    int width = WIDTH;
    int height = HEIGHT;
    Bytes rgba;
};

enum Content { FEW_COLOURS, PALETTE_COLOURS, MANY_COLOURS, GREY_LEVELS, TWO_COLOURS };

// The picture's colours: 12 or 200 palette colours, thousands, 256 grey
// levels, or black and white. With alpha, many levels of transparency, fully
// opaque and fully transparent pixels among them; a palette colour has one
// alpha throughout, as a palette with tRNS holds it.
RgbaPicture make_picture(Content content, bool alpha) {
    RgbaPicture picture;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const int at = y * WIDTH + x;
            uint8_t rgb[3];
            int opacity = x % 3 == 0 ? 255 * (y % 2) : (x * 41 + y * 7) % 256;
            if (content == MANY_COLOURS) {
                rgb[0] = static_cast<uint8_t>(x * 7);
                rgb[1] = static_cast<uint8_t>(y * 19);
                rgb[2] = static_cast<uint8_t>(x * y * 3);
            } else if (content == GREY_LEVELS || content == TWO_COLOURS) {
                const auto level = static_cast<uint8_t>(content == GREY_LEVELS ? at % 256 : (x / 3 + y) % 2 * 255);
                rgb[0] = rgb[1] = rgb[2] = level;
            } else {
                const int index = content == FEW_COLOURS ? (x / 3 + y) % 12 : at % 200;
                rgb[0] = static_cast<uint8_t>(index * 53);
                rgb[1] = static_cast<uint8_t>(index * 97 + 40);
                rgb[2] = static_cast<uint8_t>(255 - index * 29);
                opacity = index < 2 ? 255 * index : index * 23 % 256;
            }
            const auto a = static_cast<uint8_t>(alpha ? opacity : 255);
            picture.rgba.insert(picture.rgba.end(), {rgb[0], rgb[1], rgb[2], a});
        }
    }
    return picture;
}

Bytes rgb_of(const RgbaPicture& picture) {
    Bytes rgb;
    for (size_t at = 0; at < picture.rgba.size(); at += 4) {
        rgb.insert(rgb.end(), picture.rgba.begin() + static_cast<long>(at),
                   picture.rgba.begin() + static_cast<long>(at) + 3);
    }
    return rgb;
}

bool has_transparency(const RgbaPicture& picture) {
    for (size_t at = 3; at < picture.rgba.size(); at += 4) {
        if (picture.rgba[at] != 255) {
            return true;
        }
    }
    return false;
}

// Where two pictures of the same width first differ, or "".
std::string first_difference(const Bytes& got, const Bytes& wanted, int width, int channels) {
    if (got.size() != wanted.size()) {
        return "read " + std::to_string(got.size()) + " bytes, not " + std::to_string(wanted.size());
    }
    for (size_t at = 0; at < got.size(); ++at) {
        if (got[at] != wanted[at]) {
            const size_t pixel = at / static_cast<size_t>(channels);
            return "pixel (" + std::to_string(pixel % static_cast<size_t>(width)) + ", " +
                   std::to_string(pixel / static_cast<size_t>(width)) + ") channel " +
                   std::to_string(at % static_cast<size_t>(channels)) + " is " + std::to_string(got[at]) + ", not " +
                   std::to_string(wanted[at]);
        }
    }
    return "";
}

bool tool_exists(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool pillow_available() { return oracle_available("pillow"); }

// Pillow writes the picture (raw RGBA in a file) as a PNG or PCX file of
// the kind asked for: "P" (a palette of the colours in order of first
// appearance), "P-tRNS" (the same with each entry's alpha in tRNS), "L",
// "LA", "RGB", "RGBA", "1", or "I;16" (16-bit grey: red the high byte, its
// complement the low one, so that keeping the high byte and rounding differ).
const char* const PILLOW_WRITE =
    "import sys\n"
    "from PIL import Image\n"
    "kind, w, h, raw, out, fmt = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], "
    "sys.argv[6]\n"
    "rgba = Image.frombytes('RGBA', (w, h), open(raw, 'rb').read())\n"
    "extra = {}\n"
    "if kind in ('P', 'P-tRNS'):\n"
    "    entries = {}\n"
    "    for p in rgba.getdata():\n"
    "        entries.setdefault(p if kind == 'P-tRNS' else p[:3], len(entries))\n"
    "    im = Image.new('P', (w, h))\n"
    "    im.putdata([entries[p if kind == 'P-tRNS' else p[:3]] for p in rgba.getdata()])\n"
    "    im.putpalette([c for p in entries for c in p[:3]])\n"
    "    if kind == 'P-tRNS':\n"
    "        extra['transparency'] = bytes(p[3] for p in entries)\n"
    "elif kind == 'I;16':\n"
    "    im = Image.frombytes('I;16', (w, h), bytes(b for p in rgba.getdata() for b in (255 - p[0], p[0])))\n"
    "elif kind == '1':\n"
    "    im = rgba.convert('L').convert('1', dither=Image.Dither.NONE)\n"
    "else:\n"
    "    im = rgba.convert(kind)\n"
    "im.save(out, format=fmt, **extra)\n";

// Any PNG file as 8-bit RGBA through Pillow.
const char* const PILLOW_READ_RGBA =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGBA')\n"
    "sys.stdout.buffer.write(im.tobytes())\n";

std::string pillow_write(const std::string& kind, const RgbaPicture& picture, const ScratchDir& dir,
                         const std::string& output, const std::string& format) {
    write_bytes(dir.file("picture.rgba"), picture.rgba);
    const ProgramRun run =
        run_program("/usr/bin/python3", {"-c", PILLOW_WRITE, kind, std::to_string(picture.width),
                                         std::to_string(picture.height), dir.file("picture.rgba"), output, format});
    return run.status == 0 ? "" : "Pillow failed: " + run.err;
}

// A PAM file (RGB_ALPHA) of the picture, for ImageMagick.
Bytes make_pam(const RgbaPicture& picture) {
    const std::string head = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                             std::to_string(picture.height) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    Bytes pam(head.begin(), head.end());
    pam.insert(pam.end(), picture.rgba.begin(), picture.rgba.end());
    return pam;
}

// A 16-bit PPM whose samples have the picture's bytes high and their
// complement low, so that keeping the high byte and rounding differ.
Bytes make_ppm16(const RgbaPicture& picture) {
    const std::string head =
        "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n65535\n";
    Bytes ppm(head.begin(), head.end());
    for (const uint8_t byte : rgb_of(picture)) {
        ppm.insert(ppm.end(), {byte, static_cast<uint8_t>(255 - byte)});
    }
    return ppm;
}

std::string convert(const std::vector<std::string>& arguments) {
    const ProgramRun run = run_program("/usr/bin/convert", arguments);
    return run.status == 0 ? "" : "ImageMagick failed: " + run.err;
}

// The PNG's bit depth and colour type, and whether it has a tRNS chunk.
struct PngKind {
    int depth;
    int colour_type;
    bool transparency_chunk;
};

PngKind png_kind(const Bytes& png) {
    if (png.size() < 33) {
        return {0, -1, false};
    }
    const std::string text(png.begin(), png.end());
    return {png[24], png[25], text.find("tRNS") != std::string::npos};
}

void PrintTo(const PngKind& kind, std::ostream* out) {
    *out << "depth " << kind.depth << ", colour type " << kind.colour_type << (kind.transparency_chunk ? ", tRNS" : "");
}

bool operator==(const PngKind& a, const PngKind& b) {
    return a.depth == b.depth && a.colour_type == b.colour_type && a.transparency_chunk == b.transparency_chunk;
}

// ---- PNG inputs from other writers, PCX outputs read by other readers ----

struct PngInput {
    const char* title;
    const char* writer; // "pillow" (with its kind) or "convert" (with its output prefix)
    const char* kind;   // Pillow: P, P-tRNS, L, LA, RGBA, I;16; ImageMagick: PNG48, PNG8
    Content content;
    bool alpha;
    PngKind written; // what the writer must have made
    // The pixels are as the writer reads its own file: ImageMagick gives the
    // transparent pixels of a PNG8 a colour of its own.
    bool writer_decides;
};

constexpr int GREY = 0;
constexpr int RGB = 2;
constexpr int PALETTE = 3;
constexpr int GREY_ALPHA = 4;
constexpr int RGB_ALPHA = 6;

const PngInput PNG_INPUTS[] = {
    {"pillow_palette_of_12", "pillow", "P", FEW_COLOURS, false, {4, PALETTE, false}, false},
    {"pillow_palette_of_200", "pillow", "P", PALETTE_COLOURS, false, {8, PALETTE, false}, false},
    {"pillow_palette_with_trns", "pillow", "P-tRNS", FEW_COLOURS, true, {4, PALETTE, true}, false},
    {"pillow_grey", "pillow", "L", GREY_LEVELS, false, {8, GREY, false}, false},
    {"pillow_grey_and_alpha", "pillow", "LA", GREY_LEVELS, true, {8, GREY_ALPHA, false}, false},
    {"pillow_rgba", "pillow", "RGBA", MANY_COLOURS, true, {8, RGB_ALPHA, false}, false},
    {"pillow_black_and_white", "pillow", "1", TWO_COLOURS, false, {1, GREY, false}, false},
    {"pillow_16_bit_grey", "pillow", "I;16", GREY_LEVELS, false, {16, GREY, false}, false},
    {"imagemagick_16_bit_rgb", "convert", "PNG48", MANY_COLOURS, false, {16, RGB, false}, false},
    {"imagemagick_palette_with_trns", "convert", "PNG8", FEW_COLOURS, true, {8, PALETTE, true}, true},
};

void PrintTo(const PngInput& input, std::ostream* out) { *out << input.title; }

std::string write_png_input(const PngInput& input, const RgbaPicture& picture, const ScratchDir& dir) {
    if (std::string(input.writer) == "pillow") {
        return pillow_write(input.kind, picture, dir, dir.file("in.png"), "PNG");
    }
    const bool sixteen_bits = std::string(input.kind) == "PNG48";
    const std::string source = dir.file(sixteen_bits ? "in.ppm" : "in.pam");
    write_bytes(source, sixteen_bits ? make_ppm16(picture) : make_pam(picture));
    return convert({source, std::string(input.kind) + ":" + dir.file("in.png")});
}

// The PCX readers that read the layout as it is meant, each with the
// channels it gives (4: ImageMagick's RGBA), as the notes above list them.
std::vector<std::pair<std::string, int>> readers_of(int bits, int planes) {
    if (bits == 8 && planes == 4) {
        return {{"convert", 4}};
    }
    if (bits == 1 && planes == 1) {
        return {{"pcxtoppm", 3}, {"pillow", 3}, {"ffmpeg", 3}};
    }
    if (bits == 1) {
        return {{"pcxtoppm", 3}, {"convert", 3}, {"ffmpeg", 3}};
    }
    return {{"pcxtoppm", 3}, {"convert", 3}, {"pillow", 3}, {"ffmpeg", 3}};
}

// ImageMagick's reading of a PCX file as RGBA; empty when it fails.
Bytes imagemagick_rgba(const std::string& path, size_t pixels) {
    const ProgramRun run = run_program("/usr/bin/convert", {path, "-depth", "8", "rgba:-"});
    return run.status == 0 && run.out.size() == pixels * 4 ? Bytes(run.out.begin(), run.out.end()) : Bytes{};
}

struct PngToPcx : testing::TestWithParam<PngInput> {};

TEST_P(PngToPcx, IndependentReadersSeeThePngsPixels) {
    const PngInput& input = GetParam();
    const bool by_pillow = std::string(input.writer) == "pillow";
    if (by_pillow ? !pillow_available() : !oracle_available("convert")) {
        GTEST_SKIP() << input.writer << " is not installed";
    }
    ScratchDir dir;
    const RgbaPicture picture = make_picture(input.content, input.alpha);
    ASSERT_EQ(write_png_input(input, picture, dir), "");
    ASSERT_EQ(png_kind(read_bytes(dir.file("in.png"))), input.written) << "the writer made another kind of PNG";
    const ProgramRun run = run_in_folder("pcxconv", dir.path, {"in.png", "out.pcx"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes pcx = read_bytes(dir.file("out.pcx"));
    ASSERT_GT(pcx.size(), static_cast<size_t>(PCX_HEADER_SIZE));
    const int bits = pcx[3];
    const int planes = pcx[65];
    // 16-bit samples are read by their high byte: the picture's own.
    RgbaPicture expected = picture;
    if (input.writer_decides) {
        expected.rgba = imagemagick_rgba(dir.file("in.png"), expected.rgba.size() / 4);
    }
    EXPECT_EQ(bits == 8 && planes == 4, has_transparency(expected))
        << "8 bits x 4 planes, exactly when there is transparency";
    int readers = 0;
    for (const auto& [tool, channels] : readers_of(bits, planes)) {
        if (!oracle_available(tool)) {
            continue;
        }
        SCOPED_TRACE(tool + " reading " + std::to_string(bits) + " bits x " + std::to_string(planes) + " planes");
        ++readers;
        if (channels == 4) {
            const Bytes rgba = imagemagick_rgba(dir.file("out.pcx"), expected.rgba.size() / 4);
            EXPECT_EQ(first_difference(rgba, expected.rgba, WIDTH, 4), "");
            continue;
        }
        int width = 0;
        int height = 0;
        const Bytes rgb = oracle_rgb(tool, dir.file("out.pcx"), &width, &height);
        EXPECT_EQ(width, WIDTH);
        EXPECT_EQ(height, HEIGHT);
        EXPECT_EQ(first_difference(rgb, rgb_of(expected), WIDTH, 3), "");
    }
    if (readers == 0) {
        GTEST_SKIP() << "no independent reader of " << bits << " bits x " << planes << " planes is installed";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PngToPcx, testing::ValuesIn(PNG_INPUTS),
                         [](const auto& info) { return std::string(info.param.title); });

// ---- PCX inputs from other writers, PNG outputs read by other readers ----

struct PcxInput {
    const char* title;
    const char* writer;               // "pillow", "convert" or "ffmpeg"
    std::vector<std::string> options; // Pillow: the kind; ImageMagick, FFmpeg: their options
    Content content;
    bool alpha;
    int bits; // the layout the writer must have made
    int planes;
};

const PcxInput PCX_INPUTS[] = {
    {"pillow_black_and_white", "pillow", {"1"}, TWO_COLOURS, false, 1, 1},
    {"pillow_palette", "pillow", {"P"}, PALETTE_COLOURS, false, 8, 1},
    {"pillow_grey", "pillow", {"L"}, GREY_LEVELS, false, 8, 1},
    {"pillow_rgb", "pillow", {"RGB"}, MANY_COLOURS, false, 8, 3},
    {"imagemagick_palette", "convert", {"-type", "palette"}, PALETTE_COLOURS, false, 8, 1},
    {"imagemagick_rgb", "convert", {"-type", "truecolor"}, MANY_COLOURS, false, 8, 3},
    {"imagemagick_rgba", "convert", {}, MANY_COLOURS, true, 8, 4},
    {"ffmpeg_black_and_white", "ffmpeg", {"-pix_fmt", "monob"}, TWO_COLOURS, false, 1, 1},
    {"ffmpeg_grey", "ffmpeg", {"-pix_fmt", "gray"}, GREY_LEVELS, false, 8, 1},
    {"ffmpeg_rgb", "ffmpeg", {"-pix_fmt", "rgb24"}, MANY_COLOURS, false, 8, 3},
};

void PrintTo(const PcxInput& input, std::ostream* out) { *out << input.title; }

std::string write_pcx_input(const PcxInput& input, const RgbaPicture& picture, const ScratchDir& dir) {
    const std::string writer = input.writer;
    const std::string output = dir.file("in.pcx");
    if (writer == "pillow") {
        return pillow_write(input.options.at(0), picture, dir, output, "PCX");
    }
    if (writer == "convert") {
        write_bytes(dir.file("in.pam"), make_pam(picture));
        std::vector<std::string> arguments{dir.file("in.pam")};
        arguments.insert(arguments.end(), input.options.begin(), input.options.end());
        arguments.push_back("pcx:" + output);
        return convert(arguments);
    }
    write_bytes(dir.file("in.ppm"), make_ppm(picture.width, picture.height, rgb_of(picture)));
    std::vector<std::string> arguments{"-v", "error", "-y", "-i", dir.file("in.ppm")};
    arguments.insert(arguments.end(), input.options.begin(), input.options.end());
    arguments.insert(arguments.end(), {"-c:v", "pcx", "-frames:v", "1", "-f", "image2", output});
    const ProgramRun run = run_program("/usr/bin/ffmpeg", arguments);
    return run.status == 0 ? "" : "FFmpeg failed: " + run.err;
}

bool writer_available(const std::string& writer) {
    return writer == "pillow" ? pillow_available() : oracle_available(writer);
}

struct PcxToPng : testing::TestWithParam<PcxInput> {};

TEST_P(PcxToPng, IndependentReadersSeeTheWrittenPixels) {
    const PcxInput& input = GetParam();
    if (!writer_available(input.writer)) {
        GTEST_SKIP() << input.writer << " is not installed";
    }
    const bool pngtopnm = tool_exists("/usr/bin/pngtopnm");
    if (!pillow_available() && !pngtopnm) {
        GTEST_SKIP() << "neither Pillow nor netpbm is installed";
    }
    ScratchDir dir;
    const RgbaPicture picture = make_picture(input.content, input.alpha);
    ASSERT_EQ(write_pcx_input(input, picture, dir), "");
    const Bytes pcx = read_bytes(dir.file("in.pcx"));
    ASSERT_GT(pcx.size(), static_cast<size_t>(PCX_HEADER_SIZE));
    ASSERT_EQ(pcx[3], input.bits) << "the writer made another layout";
    ASSERT_EQ(pcx[65], input.planes) << "the writer made another layout";
    const ProgramRun run = run_in_folder("pcxconv", dir.path, {"in.pcx", "out.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (pillow_available()) {
        const ProgramRun read = run_program("/usr/bin/python3", {"-c", PILLOW_READ_RGBA, dir.file("out.png")});
        EXPECT_EQ(first_difference(Bytes(read.out.begin(), read.out.end()), picture.rgba, WIDTH, 4), "") << "Pillow";
    }
    if (pngtopnm) {
        int width = 0;
        int height = 0;
        Bytes rgb;
        const std::string out_png = dir.file("out.png");
        EXPECT_TRUE(parse_pnm(run_program("/usr/bin/pngtopnm", {out_png}).out, &rgb, &width, &height));
        EXPECT_EQ(first_difference(rgb, rgb_of(picture), WIDTH, 3), "") << "netpbm";
        if (input.alpha) {
            Bytes alpha;
            EXPECT_TRUE(parse_pnm(run_program("/usr/bin/pngtopnm", {"-alpha", out_png}).out, &alpha, &width, &height));
            Bytes wanted;
            for (size_t at = 3; at < picture.rgba.size(); at += 4) {
                wanted.insert(wanted.end(), 3, picture.rgba[at]);
            }
            EXPECT_EQ(first_difference(alpha, wanted, WIDTH, 3), "") << "netpbm's alpha";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PcxToPng, testing::ValuesIn(PCX_INPUTS),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
