// The PCX files pcxconv writes from pictures without a mode are read back
// to exactly the input's pixels by at least two independent decoders.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/crosscheck/crosscheck_support.h"
#include "tests/support/program_runner.h"

namespace {

// Sends each synthetic picture through a chain: pnmtopng makes a PNG of the PPM, pcxconv makes a
// PCX of the PNG, and the available decoders read the PCX. Their pixels are held against the
// original RGB bytes, so a loss at any step of the chain shows as a mismatch. Two decoders that
// match are enough, and the differences of the others are printed only when fewer do.
struct LosslessInput {
    const char* title;
    int colours; // for synthetic_picture; -1 for the grey picture
};

const LosslessInput INPUTS[] = {
    {"black_and_white", 2},  {"four_colours", 4},         {"sixteen_colours", 16},
    {"palette_of_200", 200}, {"thousands_of_colours", 0}, {"grey_levels", -1},
};

struct PcxconvPcx : testing::TestWithParam<LosslessInput> {};

TEST_P(PcxconvPcx, ReadBackExactlyByTwoDecoders) {
    if (access("/usr/bin/pnmtopng", X_OK) != 0) {
        GTEST_SKIP() << "pnmtopng is not installed";
    }
    ScratchDir dir;
    const RgbPicture input = GetParam().colours < 0 ? synthetic_grey() : synthetic_picture(GetParam().colours);
    write_bytes(dir.file("in.ppm"), make_ppm(input.width, input.height, input.rgb));
    // pnmtopng writes the PNG to standard output, so a shell is needed for the redirection; it
    // runs in the scratch folder, where the relative names resolve.
    ASSERT_EQ(run_program("/bin/sh", {"-c", "pnmtopng in.ppm > in.png"}, {{}, "", dir.path}).status, 0);
    const ProgramRun run = run_in_folder("pcxconv", dir.path, {"in.png", "out.pcx"});
    ASSERT_EQ(run.status, 0) << run.err;
    int agreeing = 0;
    std::string differences;
    for (const std::string& tool : oracle_tools()) {
        if (!oracle_available(tool)) {
            continue;
        }
        int width = 0, height = 0;
        const Bytes theirs = oracle_rgb(tool, dir.file("out.pcx"), &width, &height);
        const std::string mismatch = rgb_mismatch(theirs, input.rgb, input.width);
        if (mismatch.empty()) {
            ++agreeing;
        } else {
            differences += tool + ": " + mismatch + "\n";
        }
    }
    EXPECT_GE(agreeing, 2) << differences;
}

INSTANTIATE_TEST_SUITE_P(Pictures, PcxconvPcx, testing::ValuesIn(INPUTS),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
