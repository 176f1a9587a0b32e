// Makes the example pictures of docs/emulated-pc.md: the project's sample
// pictures shown by the library on each emulated adapter and written by the
// monitor's PNG target when the start-up mode is restored. Not part of the
// test run; regenerate with
//   build/bin/test_monitor --gtest_also_run_disabled_tests --gtest_filter='DocPictures.*'
#include <gtest/gtest.h>

#include <string>

#include "pc/bios/power_on.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/video_modes.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

struct DocPicture {
    CardKind adapter;
    int16_t mode;
    const char* sample;
    const char* output; // under docs/
};

constexpr DocPicture DOC_PICTURES[] = {
    {CARD_VGA, 19, "vga256-gradient.pcx", "monitor-vga.png"},
    {CARD_EGA, 16, "ega16-testcard-350.pcx", "monitor-ega.png"},
    {CARD_CGA, 4, "cga4-bars.pcx", "monitor-cga.png"},
    {CARD_HERCULES, HERCULES_MODE, "mono-testcard.pcx", "monitor-hercules.png"},
};

TEST(DocPictures, DISABLED_WriteThePicturesOfTheMonitorSection) {
    ScratchDir samples;
    ASSERT_EQ(run_program("make_samples", {samples.path}).status, 0);
    for (const DocPicture& picture : DOC_PICTURES) {
        const std::string output = std::string(PCXIMG_SOURCE_DIR) + "/docs/" + picture.output;
        machine_reset(picture.adapter);
        ASSERT_EQ(monitor_configure(("png:" + output).c_str(), "make_docs"), 1);
        ASSERT_NE(set_display_mode(picture.mode), 0) << picture.output;
        EXPECT_EQ(display_image(samples.file(picture.sample).c_str(), picture.mode, 0), 1) << picture.output;
        set_display_mode(DEFAULT_MODE);
        EXPECT_TRUE(file_exists(output));
    }
    monitor_configure("none", "test");
}

} // namespace
