// Pictures of the largest dimensions the header can state: lines 65535
// pixels wide, 32767 lines, 255 planes of 32767 bytes (an 8 MB line). Each
// program stays quick and holds one line buffer: its peak memory is that of
// a small picture's run plus the one line, never a picture's worth.
#include <gtest/gtest.h>

#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/test_files.h"

namespace {

constexpr int WIDEST = 65535;     // x_min -32768 to x_max 32766
constexpr int MOST_LINES = 32767; // y_min 0 to y_max 32766
constexpr int LONGEST_PLANE = 32767;
constexpr int MOST_PLANES = 255;
constexpr double QUICK_SECONDS = 60; // the 34 MB file through the sanitizer build on a slow machine
constexpr long SLACK_KB = 16 * 1024;

struct LargePicture {
    const char* label;
    int bits_per_pixel;
    int planes;
    int lines;
    int16_t mode;
};

LimitedRun run_on(const std::string& program, const std::string& folder, const std::string& name, int16_t mode) {
    LimitOptions options;
    options.working_dir = folder;
    options.input = folder + "/keys";
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    std::vector<std::string> arguments{name};
    if (program != "hedrix") {
        arguments.push_back(std::to_string(mode));
    }
    return run_limited(program, arguments, options);
}

struct LargestPictures : ::testing::TestWithParam<LargePicture> {};

TEST_P(LargestPictures, EveryProgramStaysQuickWithOneLineBuffer) {
    const LargePicture& picture = GetParam();
    ScratchDir dir;
    write_bytes(dir.file("keys"), {'x'});
    write_large_picture(dir.file("small.pcx"), picture.bits_per_pixel, 1, 2, 16, 2);
    write_large_picture(dir.file("large.pcx"), picture.bits_per_pixel, picture.planes, LONGEST_PLANE, WIDEST,
                        picture.lines);
    const long line_kb = static_cast<long>(picture.planes) * LONGEST_PLANE / 1024;
    for (const std::string program : {"hedrix", "lumisk", "vortan"}) {
        SCOPED_TRACE(program + " " + picture.label);
        const LimitedRun small = run_on(program, dir.path, "small.pcx", picture.mode);
        ASSERT_EQ(small.status, 0) << small.err;
        const LimitedRun large = run_on(program, dir.path, "large.pcx", picture.mode);
        EXPECT_EQ(large.status, 0) << large.err;
        EXPECT_LT(large.seconds, QUICK_SECONDS);
        EXPECT_LE(large.peak_memory_kb, small.peak_memory_kb + line_kb + SLACK_KB)
            << "small run " << small.peak_memory_kb << " KB, one line " << line_kb << " KB";
    }
}

INSTANTIATE_TEST_SUITE_P(All, LargestPictures,
                         ::testing::Values(LargePicture{"widest_tallest_256_colours", 8, 1, MOST_LINES, 19},
                                           LargePicture{"most_planes_planar", 1, MOST_PLANES, 8, 18},
                                           LargePicture{"most_planes_one_plane_mode", 8, MOST_PLANES, 8, 19}),
                         [](const ::testing::TestParamInfo<LargePicture>& info) { return info.param.label; });

} // namespace
