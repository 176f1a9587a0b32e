// pcxconv's sizes: --fit centres the picture on a band (black, the darkest
// entry where the palette has no black, or --background), --fit=cover fills
// the screen and cuts off the sides evenly; PNG outputs enlarged by --scale
// and shaped as a 4:3 monitor showed them by --aspect, checked against a
// computation of their own here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/pcxconv/pcxconv_files.h"
#include "tests/support/png_reader.h"

using namespace pcximg;

namespace {

// A palette of one entry, so a picture function that returns 0 everywhere paints the whole picture
// white.
const Colours WHITE = {{255, 255, 255}};

// Takes the pixel as an index and reads the three palette bytes at 3 times that index, so it suits
// indexed pictures only. The caller keeps x and y inside the picture, as nothing is checked here.
// Comparing colours rather than indices leaves the order of the output's palette free.
std::vector<uint8_t> colour_at(const Picture* pcx, int x, int y) {
    const uint8_t* p = pcx->palette + 3 * picture_row(pcx, y)[x];
    return {p[0], p[1], p[2]};
}

TEST(PcxconvFit, CentresThePictureOnABand) {
    // Each case pairs the options of a run with the colour its band must have. The options start
    // with --mode and its number, which the trace below relies on.
    struct Band {
        std::vector<std::string> options;
        std::vector<uint8_t> colour;
    };
    ScratchDir folder;
    write_picture_png(folder, "wide.png", picture_of(640, 120, WHITE, [](int, int) { return 0; }));
    // The palette holds only white and the grey 90, without a black, so the band has to fall back
    // on its darkest entry.
    write_bytes(folder.file("no-black.gpl"),
                Bytes{'G', 'I', 'M', 'P', ' ', 'P', 'a', 'l',  'e', 't', 't', 'e', '\n', '2', '5', '5', ' ',
                      '2', '5', '5', ' ', '2', '5', '5', '\n', '9', '0', ' ', '9', '0',  ' ', '9', '0', '\n'});
    const Band bands[] = {
        {{"--mode", "13"}, {0, 0, 0}},
        {{"--mode", "19", "--background", "#00FF00"}, {0, 255, 0}},
        {{"--mode", "18", "--background", "magenta"}, {255, 0, 255}},
        // The EGA shows 90 as 85; the palette's darkest entry.
        {{"--mode", "16", "--adapter", "ega", "--palette", "no-black.gpl"}, {85, 85, 85}},
    };
    for (const Band& band : bands) {
        // Element 1 is the mode's number, which tells the cases apart when a check fails.
        SCOPED_TRACE(band.options[1]);
        std::vector<std::string> arguments = band.options;
        arguments.insert(arguments.end(), {"--fit", "wide.png", "out.pcx"});
        const ProgramRun run = pcxconv_in(folder, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        Picture* pcx = load_pcx(folder.file("out.pcx"));
        ASSERT_NE(pcx, nullptr);
        // 640 x 120 with square pixels is 16:3; on a 4:3 screen a quarter of its height.
        const int width = pcx->width;
        const int height = pcx->height;
        // With 200 rows the picture takes 50 and top is 75, so it fills rows 75 to 124. The checks
        // below look at rows 74, 76, 123 and 126. The slack of a row at the edges absorbs the
        // rounding where the height is no multiple of 4: 350 / 4 gives 87 for an exact 87.5.
        const int picture_height = height / 4;
        const int top = (height - picture_height) / 2;
        EXPECT_EQ(colour_at(pcx, width / 2, 0), band.colour);
        EXPECT_EQ(colour_at(pcx, width / 2, height - 1), band.colour);
        EXPECT_EQ(colour_at(pcx, 0, top - 1), band.colour);
        EXPECT_EQ(colour_at(pcx, 0, top + 1), (std::vector<uint8_t>{255, 255, 255}));
        EXPECT_EQ(colour_at(pcx, width - 1, top + picture_height - 2), (std::vector<uint8_t>{255, 255, 255}));
        EXPECT_EQ(colour_at(pcx, width - 1, top + picture_height + 1), band.colour);
        picture_free(pcx);
    }
    // Five digits are neither #rgb nor #rrggbb. The run lacks --fit as well, so the message also
    // shows that the colour is judged before that omission.
    const ProgramRun refused = pcxconv_in(folder, {"--mode", "13", "--background", "#12345", "wide.png", "x.pcx"});
    EXPECT_EQ(refused.err,
              "ERROR: --background #12345: give #rrggbb, #rgb or a colour's name\nTry 'pcxconv --help'.\n");
    // Here the colour is good, which leaves the missing --fit as the thing to report.
    const ProgramRun alone = pcxconv_in(folder, {"--mode", "13", "--background", "red", "wide.png", "x.pcx"});
    EXPECT_EQ(alone.err, "ERROR: --background goes with --fit\nTry 'pcxconv --help'.\n");
}

// A picture of more light colours than the mode shows at once still gets a
// black band on a free palette: an entry is kept for it.
TEST(PcxconvFit, AFullPaletteKeepsAnEntryForTheBand) {
    Colours pastels;
    // Each channel lies between 150 and 249, so no entry comes near black. The factors 37, 53 and
    // 71 share no divisor with 100, so no channel value repeats within the 40 entries: entry 3 is
    // 161, 209, 163.
    for (int i = 0; i < 40; ++i) {
        pastels.push_back({150 + (i * 37) % 100, 150 + (i * 53) % 100, 150 + (i * 71) % 100});
    }
    ScratchDir folder;
    // The 120 columns make 40 stripes of 3 pixels, so every row holds all 40 colours; y / 10
    // shifts them by one entry every 10 rows.
    write_picture_png(folder, "tall.png",
                      picture_of(120, 400, pastels, [](int x, int y) { return (x / 3 + y / 10) % 40; }));
    for (const char* mode : {"13", "16", "19"}) {
        SCOPED_TRACE(mode);
        const ProgramRun run = pcxconv_in(folder, {"--mode", mode, "--fit", "tall.png", "out.pcx"});
        ASSERT_EQ(run.status, 0) << run.err;
        Picture* pcx = load_pcx(folder.file("out.pcx"));
        ASSERT_NE(pcx, nullptr);
        // A picture of 120 x 400 square pixels is 0.3 as wide as high, which is 0.225 of the width
        // of a 4:3 screen. The first and last columns therefore lie in the band and the middle
        // column in the picture.
        EXPECT_EQ(colour_at(pcx, 0, pcx->height / 2), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(colour_at(pcx, pcx->width - 1, pcx->height / 2), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_NE(colour_at(pcx, pcx->width / 2, pcx->height / 2), (std::vector<uint8_t>{0, 0, 0}));
        picture_free(pcx);
    }
}

// Green in the 4:3 middle of the picture, red beyond: covering the screen
// shows green alone.
TEST(PcxconvFit, CoverFillsTheScreenAndCutsTheSides) {
    ScratchDir folder;
    // At 100 rows, 4:3 is about 133 columns, from 133 to 267 when centred. Green runs from 125 to
    // 274, so some 8 columns are spare on each side and resampling at the cut does not mix in red.
    write_picture_png(folder, "wide.png", picture_of(400, 100, {{0, 255, 0}, {255, 0, 0}}, [](int x, int) {
                          return x >= 125 && x < 275 ? 0 : 1;
                      }));
    // The same the other way: 90 columns want 67.5 rows, about 166 to 234, and green covers 160 to
    // 239.
    write_picture_png(folder, "tall.png", picture_of(90, 400, {{0, 255, 0}, {255, 0, 0}}, [](int, int y) {
                          return y >= 160 && y < 240 ? 0 : 1;
                      }));
    for (const char* input : {"wide.png", "tall.png"}) {
        SCOPED_TRACE(input);
        const ProgramRun run = pcxconv_in(folder, {"--mode", "13", "--fit=cover", input, "out.pcx"});
        ASSERT_EQ(run.status, 0) << run.err;
        Picture* pcx = load_pcx(folder.file("out.pcx"));
        ASSERT_NE(pcx, nullptr);
        EXPECT_EQ(pcx->width, 320);
        EXPECT_EQ(pcx->height, 200);
        // A grid of 29 rows by 64 columns stands for the screen. The check is an ASSERT so that a
        // wrong crop stops at its first bad pixel instead of printing up to 1856 failures.
        for (int y = 0; y < 200; y += 7) {
            for (int x = 0; x < 320; x += 5) {
                ASSERT_EQ(colour_at(pcx, x, y), (std::vector<uint8_t>{0, 255, 0})) << x << ", " << y;
            }
        }
        picture_free(pcx);
    }
    // An unknown kind of fit is refused with the list of the valid ones, not taken as plain --fit.
    EXPECT_EQ(pcxconv_in(folder, {"--mode", "13", "--fit=stretch", "wide.png", "x.pcx"}).err,
              "ERROR: --fit=stretch: use --fit, --fit=contain or --fit=cover\nTry 'pcxconv --help'.\n");
}

// The sRGB curve from a byte to linear light between 0 and 1, with its straight piece near black:
// 128 gives about 0.216, not 0.5. It is written out here so that the expected values do not come
// from the code under test.
double linear_of(int srgb) {
    const double v = srgb / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The inverse of linear_of, rounded to the nearest byte. The clamp keeps a sum that rounding
// pushed just past 1 from giving 256. An even mix of black and white, 0.5 in linear light, comes
// out as 188, where averaging the bytes would give 128.
int srgb_of(double linear) {
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// A picture of every few colours, as a PCX input.
const Colours STRIPES = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 90, 200}, {30, 200, 60}};
// One step right moves on by one entry and one step down by two, so neighbours never share a
// colour and a shift by a single pixel shows. Any five rows in a column go through all five
// entries.
int stripes(int x, int y) { return (x + 2 * y) % 5; }

TEST(PcxconvPngSize, ScaleRepeatsEachPixel) {
    ScratchDir folder;
    Picture* picture = picture_of(7, 5, STRIPES, stripes);
    // The input is saved without loss, so the output can be compared with STRIPES itself.
    ASSERT_EQ(picture_save_pcx_lossless(picture, folder.file("in.pcx").c_str()), 1);
    picture_free(picture);
    const ProgramRun run = pcxconv_in(folder, {"--scale", "3", "in.pcx", "big.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes rgb;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_rgb(folder.file("big.png"), &rgb, &width, &height));
    ASSERT_EQ(width, 21);
    ASSERT_EQ(height, 15);
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 21; ++x) {
            // Dividing by the factor finds the source pixel: output column 4 comes from source
            // column 1. The five colours all differ in their pair of red and blue, so these two
            // channels are enough to tell them apart.
            const std::vector<int>& c = STRIPES[static_cast<size_t>(stripes(x / 3, y / 3))];
            EXPECT_EQ(rgb[3 * (y * 21 + x)], c[0]);
            EXPECT_EQ(rgb[3 * (y * 21 + x) + 2], c[2]);
        }
    }
    // 17 is the first whole factor past the upper limit.
    EXPECT_EQ(pcxconv_in(folder, {"--scale", "17", "in.pcx", "x.png"}).err,
              "ERROR: --scale 17: give a whole factor from 1 to 16\nTry 'pcxconv --help'.\n");
    EXPECT_EQ(pcxconv_in(folder, {"--mode", "13", "--aspect", "in.pcx", "x.pcx"}).err,
              "ERROR: --scale and --aspect are for PNG outputs\nTry 'pcxconv --help'.\n");
}

// Each output row is the area-weighted mean in linear light of the source
// rows it covers.
TEST(PcxconvPngSize, AspectAveragesRowsInLinearLight) {
    ScratchDir folder;
    Picture* picture = picture_of(10, 5, STRIPES, stripes);
    ASSERT_EQ(picture_save_pcx_lossless(picture, folder.file("in.pcx").c_str()), 1);
    picture_free(picture);
    // Factor 1 tests the reshaping alone, factor 2 that enlarging and reshaping work together in
    // one run.
    for (const int factor : {1, 2}) {
        SCOPED_TRACE(factor);
        const ProgramRun run =
            pcxconv_in(folder, {"--aspect", "--scale", std::to_string(factor), "in.pcx", "shown.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        Bytes rgb;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_rgb(folder.file("shown.png"), &rgb, &width, &height));
        // A picture of the 320 x 200 screen: pixels 1.2 times as tall as wide.
        ASSERT_EQ(width, 10 * factor);
        ASSERT_EQ(height, 6 * factor);
        // The height of an output row measured in source rows: 5 / 6 for factor 1 and 5 / 12 for
        // factor 2.
        const double step = 5.0 / height;
        for (int o = 0; o < height; ++o) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (int y = 0; y < 5; ++y) {
                        // The overlap of source row y with output row o, 0 where they do not meet.
                        // For factor 1, output row 1 spans 0.833 to 1.667 and so takes 0.167 of
                        // source row 0 and 0.667 of source row 1.
                        const double cover =
                            std::max(0.0, std::min(y + 1.0, (o + 1) * step) - std::max(1.0 * y, o * step));
                        // Only rows are mixed. Across, each source pixel is repeated, so x /
                        // factor names its column.
                        sum += cover *
                               linear_of(STRIPES[static_cast<size_t>(stripes(x / factor, y))][static_cast<size_t>(c)]);
                    }
                    // The overlaps of one output row add up to step, so dividing by it makes them
                    // weights, 0.2 and 0.8 in the example above. The tolerance of 1 allows for
                    // rounding that differs from this computation.
                    EXPECT_NEAR(rgb[3 * (o * width + x) + c], srgb_of(sum / step), 1) << x << ", " << o;
                }
            }
        }
    }
}

TEST(PcxconvPngSize, AspectTakesTheShapeOfTheScreenThatHoldsThePicture) {
    struct Shape {
        int width;
        int height;
        int shown_height;
    };
    // The full screens of 320 x 200 up to 720 x 348 are stretched to three quarters of their
    // width, while 640 x 480 and 800 x 600 have that shape already. 100 x 60 is no screen of its
    // own: it is shown as a part of one with 320 x 200 pixels, so 60 rows become 72, not the 75
    // that its width would give.
    const Shape shapes[] = {{320, 200, 240}, {640, 200, 480}, {640, 350, 480}, {720, 348, 540},
                            {640, 480, 480}, {800, 600, 600}, {100, 60, 72}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
        ScratchDir folder;
        Picture* picture = picture_of(shape.width, shape.height, STRIPES, stripes);
        ASSERT_EQ(picture_save_pcx_lossless(picture, folder.file("in.pcx").c_str()), 1);
        picture_free(picture);
        ASSERT_EQ(pcxconv_in(folder, {"--aspect", "in.pcx", "shown.png"}).status, 0);
        Bytes rgb;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_rgb(folder.file("shown.png"), &rgb, &width, &height));
        // The width stays as it was; the shape is corrected by the number of rows alone.
        EXPECT_EQ(width, shape.width);
        EXPECT_EQ(height, shape.shown_height);
    }
}

} // namespace
