// What vortan does with a full-screen picture in modes 18 and 19, inside one
// process: the mode set, display_image, capture_to_file and the restore;
// and capture_to_file alone. Each benchmark first checks that the captured
// file holds the picture's lines.
#include <benchmark/benchmark.h>

#include "bench/bench_lines.h"
#include "bench/bench_screenful.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/video_modes.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

// Whether the captured file holds exactly the picture's lines.
bool capture_holds(const std::string& path, const Screenful& picture) {
    // A null image means there is nothing to close, so this is the only return that skips
    // image_close.
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        return false;
    }
    // The length is checked first: the loop asks decode_line for lines of the picture's size,
    // which only makes sense when a line of the file is exactly that long.
    bool ok =
        read_header(image) == 1 && pcx_line_length(&image->header) == static_cast<int32_t>(picture.lines[0].size());
    Line line(picture.lines[0].size());
    // The loop ends at the first line that fails to decode or differs. Lines are taken from the
    // top down, as they follow one another in the file.
    for (size_t y = 0; ok && y < picture.lines.size(); ++y) {
        ok = decode_line(image, line.data(), static_cast<int32_t>(line.size())) == 1 && line == picture.lines[y];
    }
    // image_close stands first in the condition so that the file is closed after a mismatch too.
    return image_close(image) == 1 && ok;
}

// One vortan run without the process: mode, display, capture, restore.
int display_and_capture(const std::string& in, const std::string& out, int16_t mode) {
    // Each step runs only if the one before returned nonzero, so a failed mode set yields 0 with
    // no display or capture.
    const int shown = set_display_mode(mode) && display_image(in.c_str(), mode, 0);
    const int captured = shown && capture_to_file(out.c_str(), mode, 0, 640, 480);
    // The mode goes back to DEFAULT_MODE after a failure too, so each pass starts from the same
    // mode.
    set_display_mode(DEFAULT_MODE);
    return captured;
}

void vortan_in_process(benchmark::State& state, int16_t mode) {
    const Screenful picture = make_screenful(mode, 7);
    BenchDir dir;
    const std::string in = dir.file("in.pcx");
    const std::string out = dir.file("MIRVANTO.PCX");
    machine_reset(CARD_VGA);
    // One untimed run proves the round trip. The order counts, since each step uses what the one
    // before left.
    if (!write_screenful(in, picture) || !display_and_capture(in, out, mode) || !capture_holds(out, picture)) {
        state.SkipWithError("the capture does not hold the picture");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(display_and_capture(in, out, mode));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void capture_only(benchmark::State& state, int16_t mode) {
    const Screenful picture = make_screenful(mode, 7);
    BenchDir dir;
    const std::string in = dir.file("in.pcx");
    const std::string out = dir.file("MIRVANTO.PCX");
    machine_reset(CARD_VGA);
    // The mode is not restored here, unlike in display_and_capture: the picture must stay on the
    // screen, because the timed loop captures it again and again.
    if (!write_screenful(in, picture) || !set_display_mode(mode) || !display_image(in.c_str(), mode, 0) ||
        !capture_to_file(out.c_str(), mode, 0, 640, 480) || !capture_holds(out, picture)) {
        state.SkipWithError("the capture does not hold the picture");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture_to_file(out.c_str(), mode, 0, 640, 480));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(vortan_in_process, mode_18_640x480_16_colours, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(capture_only, mode_18_640x480_16_colours, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(vortan_in_process, mode_19_320x200_256_colours, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(capture_only, mode_19_320x200_256_colours, 19)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
