// What vortan does with a full-screen picture in modes 18 and 19, inside one
// process: the mode set, display_image, capture_to_file and the restore;
// and capture_to_file alone. Each benchmark first checks that the captured
// file holds the picture's lines.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_lines.h"
#include "emulator/dos_file.h"
#include "emulator/machine.h"
#include "pcximg/adapter.h"
#include "pcximg/capture.h"
#include "pcximg/display.h"
#include "pcximg/encoder.h"
#include "pcximg/image_file.h"
#include "pcximg/pcx_format.h"
#include "pcximg/video_modes.h"

namespace {

struct Screenful {
    const VideoMode* row;
    std::vector<Line> lines;
};

Screenful make_screenful(int16_t mode) {
    Screenful picture{find_video_mode(mode), {}};
    const bool planar = picture.row->layout == LAYOUT_PLANAR;
    const auto width = static_cast<size_t>(picture.row->screen_width);
    for (int y = 0; y < picture.row->screen_height; ++y) {
        const auto seed = static_cast<uint32_t>(y) + 7;
        picture.lines.push_back(planar ? planar16_line(seed, width) : photo_line(seed, width));
    }
    return picture;
}

bool write_screenful(const std::string& path, const Screenful& picture) {
    const bool planar = picture.row->layout == LAYOUT_PLANAR;
    PcxHeader header;
    std::memset(&header, 0, sizeof header);
    header.manufacturer = PCX_MANUFACTURER;
    header.version = PCX_VERSION_3_0;
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = planar ? 1 : 8;
    header.plane_count = planar ? 4 : 1;
    pcx_set16(&header.x_max, picture.row->screen_width - 1);
    pcx_set16(&header.y_max, picture.row->screen_height - 1);
    pcx_set16(&header.bytes_per_line, static_cast<int>(picture.lines[0].size()) / header.plane_count);
    for (int at = 0; at < PCX_HEADER_PALETTE_SIZE; ++at) {
        header.header_palette[at] = static_cast<uint8_t>(at * 5);
    }
    FileStream* stream = file_open(path.c_str(), "wb");
    if (stream == nullptr) {
        return false;
    }
    bool ok = file_write(&header, PCX_HEADER_SIZE, 1, stream) == 1;
    for (const Line& line : picture.lines) {
        ok = ok && encode_line(line.data(), static_cast<int32_t>(line.size()), stream) == 1;
    }
    if (!planar) {
        Line trailer(PCX_TRAILER_PALETTE_SIZE);
        for (size_t at = 0; at < trailer.size(); ++at) {
            trailer[at] = static_cast<uint8_t>(at / 3);
        }
        ok = ok && file_put_byte(stream, PCX_TRAILER_MARKER) == PCX_TRAILER_MARKER &&
             file_write(trailer.data(), trailer.size(), 1, stream) == 1;
    }
    return file_close(stream) == 0 && ok;
}

// Whether the captured file holds exactly the picture's lines.
bool capture_holds(const std::string& path, const Screenful& picture) {
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        return false;
    }
    bool ok = read_header(image) == 1 && pcx_line_length(&image->header) == static_cast<int32_t>(picture.lines[0].size());
    Line line(picture.lines[0].size());
    for (size_t y = 0; ok && y < picture.lines.size(); ++y) {
        ok = decode_line(image, line.data(), static_cast<int32_t>(line.size())) == 1 && line == picture.lines[y];
    }
    image_close(image);
    return ok;
}

// One vortan run without the process: mode, display, capture, restore.
int display_and_capture(const std::string& in, const std::string& out, int16_t mode) {
    const int shown = set_display_mode(mode) && display_image(in.c_str(), mode, 0);
    const int captured = shown && capture_to_file(out.c_str(), mode, 0, 640, 480);
    set_display_mode(DEFAULT_MODE);
    return captured;
}

void vortan_in_process(benchmark::State& state, int16_t mode) {
    const Screenful picture = make_screenful(mode);
    BenchDir dir;
    const std::string in = dir.file("in.pcx");
    const std::string out = dir.file("MIRVANTO.PCX");
    machine_reset(ADAPTER_VGA);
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
    const Screenful picture = make_screenful(mode);
    BenchDir dir;
    const std::string in = dir.file("in.pcx");
    const std::string out = dir.file("MIRVANTO.PCX");
    machine_reset(ADAPTER_VGA);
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
