// Files written by independent PCX encoders (netpbm, ImageMagick, Pillow,
// FFmpeg), made at test time from synthetic pictures: our decoder must see
// the pixels the encoding tool itself decodes, and hedrix must report their
// headers as stored and as the encoder was asked to write them.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/crosscheck/crosscheck_support.h"
#include "tests/support/png_reader.h"
#include "tests/support/program_runner.h"

namespace {

// Runs two parameterised tests over one table of encoder cases. In both, the case's synthetic
// picture is written as a PPM into a scratch folder and encode turns it into out.pcx. The first
// test decodes that file with decode_picture and holds layout and pixels against the encoder
// family's decoder, the input and hedrix's report. The second has pcxconv turn the file into a PNG
// and counts the installed decoders that agree with it. A missing encoder skips the case, while
// one that runs and fails makes the test fail.
enum Comparison { EXACT, PARTITION, NONE };
enum Input { TWO_COLOURS, FOUR_COLOURS, SIXTEEN_COLOURS, MANY_PALETTE_COLOURS, TRUE_COLOUR, GREY };

// The rows in foreign_cases fill this aggregate by position, so a new field belongs at the end or
// the rows must change with it.
struct ForeignCase {
    const char* title;
    // "ppmtopcx", "convert", "pillow", "ffmpeg"; "convert-png8" makes a
    // palette image first, since ImageMagick writes 1-bit PCX only from one.
    const char* encoder;
    Input input;
    // Extra command-line arguments, except for pillow, where the first entry is the mode handed to
    // the script and must be present.
    std::vector<std::string> options;
    int bits_per_pixel; // what the options ask for
    int planes;
    bool trailer;          // a 256-colour trailer is expected
    // NONE has a meaning only in with_input: here whatever is not EXACT is compared by
    // partition_mismatch.
    Comparison comparison; // with the encoding tool's own decoder
    Comparison with_input; // how our pixels compare with the input picture
};

// The decoder of the same codec family.
std::string decoder_of(const std::string& encoder) {
    if (encoder == "ppmtopcx") {
        return "pcxtoppm";
    }
    // convert-png8 is this table's label for a two-step run of convert, not a program, so it is
    // mapped back to the real tool.
    return encoder == "convert-png8" ? "convert" : encoder;
}

RgbPicture input_picture(Input input) {
    switch (input) {
    case TWO_COLOURS: return synthetic_picture(2);
    case FOUR_COLOURS: return synthetic_picture(4);
    case SIXTEEN_COLOURS: return synthetic_picture(16);
    case MANY_PALETTE_COLOURS: return synthetic_picture(200);
    case TRUE_COLOUR: return synthetic_picture(0);
    case GREY: return synthetic_grey();
    }
    return synthetic_picture(0);
}

// Takes input, output and mode, which python3 -c passes as sys.argv[1] to sys.argv[3]. Dithering
// is off because it would break a solid block into mixed pixels, and then neither the exact nor
// the partition comparison with the input could hold.
const char* const PILLOW_SAVE =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1])\n"
    "mode = sys.argv[3]\n"
    "if mode == 'P':\n"
    "    im = im.quantize(colors=256, method=Image.Quantize.MAXCOVERAGE, dither=Image.Dither.NONE)\n"
    "elif mode == '1':\n"
    "    im = im.convert('L').convert('1', dither=Image.Dither.NONE)\n"
    "else:\n"
    "    im = im.convert(mode)\n"
    "im.save(sys.argv[2], format='PCX')\n";

bool encoder_available(const std::string& encoder) {
    if (encoder == "ppmtopcx") {
        // decoder_of would give pcxtoppm here, a separate program that says nothing about
        // ppmtopcx, so the encoder itself is looked up.
        return access("/usr/bin/ppmtopcx", X_OK) == 0;
    }
    return oracle_available(decoder_of(encoder));
}

// Runs the encoder on the PPM at `input` and leaves its PCX at `output`.
std::string encode(const ForeignCase& c, const std::string& input, const std::string& output) {
    ProgramRun run;
    const std::string encoder = c.encoder;
    if (encoder == "ppmtopcx") {
        std::vector<std::string> arguments = c.options;
        arguments.push_back(input);
        // ppmtopcx writes the PCX to standard output, so the captured bytes are stored here, and
        // only after a run that succeeded.
        run = run_program("/usr/bin/ppmtopcx", arguments);
        if (run.status == 0) {
            write_bytes(output, Bytes(run.out.begin(), run.out.end()));
        }
    } else if (encoder == "convert" || encoder == "convert-png8") {
        const bool via_png8 = encoder == "convert-png8";
        const std::string palette_image = output + ".png";
        std::vector<std::string> arguments{input};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // The png8: and pcx: prefixes fix the format whatever the file name ends in. The options
        // stand after the input because ImageMagick applies them to the picture already read.
        arguments.push_back(via_png8 ? "png8:" + palette_image : "pcx:" + output);
        run = run_program("/usr/bin/convert", arguments);
        // The second step replaces run only after the first succeeded, so the status and error
        // text used at the end belong to the step that failed.
        if (via_png8 && run.status == 0) {
            run = run_program("/usr/bin/convert", {palette_image, "pcx:" + output});
        }
    } else if (encoder == "pillow") {
        run = run_program("/usr/bin/python3", {"-c", PILLOW_SAVE, input, output, c.options.at(0)});
    } else {
        std::vector<std::string> arguments{"-v", "error", "-y", "-i", input};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-c:v", "pcx", "-frames:v", "1", "-f", "image2", output});
        run = run_program("/usr/bin/ffmpeg", arguments);
    }
    // The encoder's name stands in front, so a failure gives a non-empty text even when the tool
    // printed nothing.
    return run.status == 0 ? "" : encoder + " failed: " + run.err;
}

const std::vector<ForeignCase>& foreign_cases() {
    // Bits per pixel times planes gives the depth: 1 bit in 2 planes is 2 bits, hence 4 colours,
    // and 8 bits in 3 planes is 24 bits. The FFmpeg pal8 row ends in NONE because conversion to
    // that pixel format may change the input's colours, which leaves FFmpeg's own decoder as the
    // measure.
    static const std::vector<ForeignCase> cases = {
        {"netpbm 1-bit", "ppmtopcx", TWO_COLOURS, {}, 1, 1, false, EXACT, EXACT},
        {"netpbm 1-bit two planes", "ppmtopcx", FOUR_COLOURS, {}, 1, 2, false, EXACT, EXACT},
        {"netpbm 16 colours in four planes", "ppmtopcx", SIXTEEN_COLOURS, {}, 1, 4, false, EXACT, EXACT},
        {"netpbm 16 colours, window not at 0,0",
         "ppmtopcx",
         SIXTEEN_COLOURS,
         {"-xpos=5", "-ypos=3"},
         1,
         4,
         false,
         EXACT,
         EXACT},
        {"netpbm packed 2-bit", "ppmtopcx", FOUR_COLOURS, {"-packed"}, 2, 1, false, EXACT, EXACT},
        {"netpbm packed 4-bit", "ppmtopcx", SIXTEEN_COLOURS, {"-packed"}, 4, 1, false, EXACT, EXACT},
        {"netpbm 8-bit with trailer", "ppmtopcx", MANY_PALETTE_COLOURS, {}, 8, 1, true, EXACT, EXACT},
        {"netpbm 8-bit forced on 16 colours", "ppmtopcx", SIXTEEN_COLOURS, {"-8bit"}, 8, 1, true, EXACT, EXACT},
        {"netpbm 24-bit three planes", "ppmtopcx", TRUE_COLOUR, {}, 8, 3, false, EXACT, EXACT},
        {"ImageMagick monochrome", "convert-png8", TWO_COLOURS, {"-monochrome"}, 1, 1, false, PARTITION, PARTITION},
        {"ImageMagick bilevel", "convert-png8", TWO_COLOURS, {"-type", "bilevel"}, 1, 1, false, PARTITION, PARTITION},
        // ImageMagick writes a 16-colour palette as 8 bits with a trailer.
        {"ImageMagick 16-colour palette",
         "convert",
         SIXTEEN_COLOURS,
         {"-colors", "16", "-type", "palette"},
         8,
         1,
         true,
         EXACT,
         EXACT},
        {"ImageMagick 8-bit with trailer",
         "convert",
         MANY_PALETTE_COLOURS,
         {"-type", "palette"},
         8,
         1,
         true,
         EXACT,
         EXACT},
        {"ImageMagick 24-bit three planes", "convert", TRUE_COLOUR, {"-type", "truecolor"}, 8, 3, false, EXACT, EXACT},
        {"Pillow mode 1", "pillow", TWO_COLOURS, {"1"}, 1, 1, false, PARTITION, PARTITION},
        {"Pillow mode P", "pillow", MANY_PALETTE_COLOURS, {"P"}, 8, 1, true, EXACT, EXACT},
        {"Pillow mode L", "pillow", GREY, {"L"}, 8, 1, true, EXACT, EXACT},
        {"Pillow mode RGB", "pillow", TRUE_COLOUR, {"RGB"}, 8, 3, false, EXACT, EXACT},
        {"FFmpeg monob", "ffmpeg", TWO_COLOURS, {"-pix_fmt", "monob"}, 1, 1, false, PARTITION, PARTITION},
        {"FFmpeg pal8", "ffmpeg", MANY_PALETTE_COLOURS, {"-pix_fmt", "pal8"}, 8, 1, true, EXACT, NONE},
        {"FFmpeg gray", "ffmpeg", GREY, {"-pix_fmt", "gray"}, 8, 1, true, EXACT, EXACT},
        {"FFmpeg rgb24", "ffmpeg", TRUE_COLOUR, {"-pix_fmt", "rgb24"}, 8, 3, false, EXACT, EXACT},
    };
    return cases;
}

class ForeignFiles : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFiles, DecodeLikeTheirOwnCodecAndHedrixReportsThem) {
    const ForeignCase& c = GetParam();
    const std::string decoder = decoder_of(c.encoder);
    if (!encoder_available(c.encoder) || !oracle_available(decoder)) {
        GTEST_SKIP() << c.encoder << " is not installed";
    }
    ScratchDir dir;
    const RgbPicture input = input_picture(c.input);
    write_bytes(dir.file("in.ppm"), make_ppm(input.width, input.height, input.rgb));
    ASSERT_EQ(encode(c, dir.file("in.ppm"), dir.file("out.pcx")), "");

    const DecodedPicture ours = decode_picture(dir.file("out.pcx"));
    ASSERT_TRUE(ours.ok);
    EXPECT_EQ(ours.bits_per_pixel, c.bits_per_pixel);
    EXPECT_EQ(ours.planes, c.planes);
    EXPECT_EQ(ours.has_trailer, c.trailer);

    int width = 0, height = 0;
    const Bytes theirs = oracle_rgb(decoder, dir.file("out.pcx"), &width, &height);
    ASSERT_EQ(width, ours.width);
    ASSERT_EQ(height, ours.height);
    // PARTITION compares our pixel values with their colours: 0 and 1 against black and white
    // passes, and so does 0 and 1 against white and black.
    EXPECT_EQ(c.comparison == EXACT ? rgb_mismatch(ours.rgb, theirs, width)
                                    : partition_mismatch(ours.values, theirs, width),
              "");
    // Agreement between two decoders would also hold if both misread the file alike; the input
    // picture settles that.
    if (c.with_input == EXACT) {
        EXPECT_EQ(rgb_mismatch(ours.rgb, input.rgb, width), "") << "against the input picture";
    } else if (c.with_input == PARTITION) {
        EXPECT_EQ(partition_mismatch(ours.values, input.rgb, width), "") << "against the input picture";
    }

    if (header_oracles_available()) {
        // The size comes from the input picture, not from the decoded file, so a wrong size in the
        // header cannot confirm itself.
        const ExpectedLayout asked{input.width, input.height, c.bits_per_pixel, c.planes};
        EXPECT_EQ(hedrix_report_mismatch(dir.path, "out.pcx", asked), "");
    }
}

// pcxconv's PNG of a foreign file has the pixels that at least two of the
// independent decoders see; two-colour files, whose colours the decoders
// read differently, at least the same classes of pixels.
TEST_P(ForeignFiles, PcxconvPngAgreesWithTwoDecoders) {
    const ForeignCase& c = GetParam();
    if (!encoder_available(c.encoder)) {
        GTEST_SKIP() << c.encoder << " is not installed";
    }
    ScratchDir dir;
    const RgbPicture input = input_picture(c.input);
    write_bytes(dir.file("in.ppm"), make_ppm(input.width, input.height, input.rgb));
    ASSERT_EQ(encode(c, dir.file("in.ppm"), dir.file("out.pcx")), "");
    const ProgramRun run = run_in_folder("pcxconv", dir.path, {"out.pcx", "out.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes ours;
    int width = 0, height = 0;
    ASSERT_TRUE(read_png_rgb(dir.file("out.png"), &ours, &width, &height));
    std::vector<uint32_t> classes;
    for (size_t at = 0; at < ours.size(); at += 3) {
        // Packs a pixel as red, green, blue, so 255, 128, 0 becomes 0xFF8000. Two values are equal
        // exactly when the colours are, which is what partition_mismatch needs.
        classes.push_back(ours[at] << 16 | ours[at + 1] << 8 | ours[at + 2]);
    }
    int agreeing = 0;
    std::string differences;
    for (const std::string& tool : oracle_tools()) {
        if (!oracle_available(tool)) {
            continue;
        }
        int their_width = 0, their_height = 0;
        const Bytes theirs = oracle_rgb(tool, dir.file("out.pcx"), &their_width, &their_height);
        const std::string mismatch =
            c.comparison == EXACT ? rgb_mismatch(ours, theirs, width) : partition_mismatch(classes, theirs, width);
        if (mismatch.empty()) {
            ++agreeing;
        } else {
            differences += tool + ": " + mismatch + "\n";
        }
    }
    // Tools that are absent count neither way, and a dissenting one is tolerated once two others
    // agree; the differences are printed when fewer than two do.
    EXPECT_GE(agreeing, 2) << differences;
}

// googletest wants unique names made of letters, digits and underscores, so "netpbm packed 2-bit"
// becomes netpbmpacked2bit. Two titles that differ only in spaces or punctuation would collide.
std::string case_name(const ::testing::TestParamInfo<ForeignCase>& info) {
    std::string name;
    for (const char* at = info.param.title; *at != '\0'; at++) {
        // isalnum is undefined for negative values, which a plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(*at))) {
            name += *at;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Encoders, ForeignFiles, ::testing::ValuesIn(foreign_cases()), case_name);

} // namespace
