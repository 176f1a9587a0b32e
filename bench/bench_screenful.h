// A full-screen picture of a mode made of benchmark lines, and its PCX file,
// for the benchmarks that show or capture a whole screen.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_lines.h"
#include "dos/dos_file.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/screen/video_modes.h"

struct Screenful {
    const pcximg::VideoMode* row;
    std::vector<Line> lines;
};

// Every line of the mode's screen: 16-colour planar lines in the planar
// modes, a photograph otherwise; line y is made from seed first_seed + y.
inline Screenful make_screenful(int16_t mode, uint32_t first_seed) {
    Screenful picture{pcximg::find_video_mode(mode), {}};
    const bool planar = picture.row->layout == pcximg::VideoLayout::PLANAR;
    const auto width = static_cast<size_t>(picture.row->screen_width);
    for (int y = 0; y < picture.row->screen_height; ++y) {
        const auto seed = static_cast<uint32_t>(y) + first_seed;
        picture.lines.push_back(planar ? planar16_line(seed, width) : photo_line(seed, width));
    }
    return picture;
}

// The file of the picture, with a grey trailer in the 256-colour mode.
inline bool write_screenful(const std::string& path, const Screenful& picture) {
    using namespace pcximg::dos;
    using namespace pcximg;
    const bool planar = picture.row->layout == VideoLayout::PLANAR;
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
    if (picture.row->layout == VideoLayout::VGA256) {
        Line trailer(PCX_TRAILER_PALETTE_SIZE);
        for (size_t at = 0; at < trailer.size(); ++at) {
            trailer[at] = static_cast<uint8_t>(at / 3);
        }
        ok = ok && file_put_byte(stream, PCX_TRAILER_MARKER) == PCX_TRAILER_MARKER &&
             file_write(trailer.data(), trailer.size(), 1, stream) == 1;
    }
    return file_close(stream) == 0 && ok;
}
