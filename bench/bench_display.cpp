// display_image on a full-screen picture in modes 18 and 19 (open, decode,
// palette, every line into video memory, close), next to decoding the same
// file alone. Each benchmark first checks that the screen holds the picture.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_lines.h"
#include "bench/bench_screenful.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Whether video memory holds the picture.
bool screen_shows(const Screenful& picture) {
    for (size_t y = 0; y < picture.lines.size(); ++y) {
        const Line& line = picture.lines[y];
        // The offset goes for either layout: into each plane in a planar mode, into the segment
        // otherwise.
        const uint16_t offset = video_line_offset(picture.row, static_cast<int16_t>(y));
        if (picture.row->layout == VideoLayout::PLANAR) {
            // The line holds its four planes one after another: a line of 320 bytes gives 80 a
            // plane, and plane 2 starts at byte 160.
            const size_t plane_bytes = line.size() / 4;
            for (size_t plane = 0; plane < 4; ++plane) {
                // The planes are compared in the adapter's own storage because they share one
                // offset: a read through the segment would return just the plane selected for
                // reading.
                if (std::memcmp(&the_machine.ega_vga.planes[plane][offset], &line[plane * plane_bytes], plane_bytes) !=
                    0) {
                    return false;
                }
            }
        } else {
            for (size_t x = 0; x < line.size(); ++x) {
                if (memory_read_byte(far_pointer(picture.row->segment, static_cast<uint16_t>(offset + x))) != line[x]) {
                    return false;
                }
            }
        }
    }
    return true;
}

void display(benchmark::State& state, int16_t mode) {
    const Screenful picture = make_screenful(mode, 1);
    BenchDir dir;
    const std::string path = dir.file("screen.pcx");
    machine_reset(CARD_VGA);
    // The order matters: `||` stops at the first failure, so the screen is compared only after the
    // mode is set and display_image has returned 1.
    if (!write_screenful(path, picture) || !set_display_mode(mode) || display_image(path.c_str(), mode, 0) != 1 ||
        !screen_shows(picture)) {
        state.SkipWithError("the picture does not reach the screen");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(display_image(path.c_str(), mode, 0));
    }
    // One item is one whole picture, so the rate reads as pictures per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The same file opened, its header (and trailer) read, every line decoded, closed.
void decode_only(benchmark::State& state, int16_t mode) {
    // Made with the same arguments as in display, so that the two times can be set side by side.
    const Screenful picture = make_screenful(mode, 1);
    BenchDir dir;
    const std::string path = dir.file("screen.pcx");
    if (!write_screenful(path, picture)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    const auto length = static_cast<int32_t>(picture.lines[0].size());
    // One buffer serves every line, which needs all lines to be as long as the first.
    Line buffer(picture.lines[0].size());
    for (auto _ : state) {
        ImageFile* image = image_open(path.c_str(), 0);
        bool ok = image != nullptr && read_header(image) == 1;
        // The 256-colour palette lies at the end of a PCX file, so reading it moves the stream
        // away from the lines; the seek returns to the first one, just after the header.
        if (ok && mode == 19) {
            ok = read_vga_palette(image) == 1 && file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START) == 0;
        }
        for (size_t y = 0; ok && y < picture.lines.size(); ++y) {
            ok = decode_line(image, buffer.data(), length) == 1;
            benchmark::DoNotOptimize(buffer.data());
        }
        // An opened image is closed even after a failed step: image_close stands left of `&&`, so
        // it runs whatever ok holds.
        if (image != nullptr) {
            ok = image_close(image) == 1 && ok;
        }
        if (!ok) {
            // The loop must be left at once after SkipWithError, hence the return.
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK_CAPTURE(display, mode_18_640x480_16_colours, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_only, mode_18_640x480_16_colours, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(display, mode_19_320x200_256_colours, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_only, mode_19_320x200_256_colours, 19)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
