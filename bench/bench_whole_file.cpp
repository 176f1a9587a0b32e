// Whole-file decode: header, 256-colour trailer and every line into one
// picture buffer, as a viewer does it.
//
//   bench_whole_file --make KIND FILE [LINES]
//                                        writes a picture 4096 pixels wide and
//                                        LINES (default 4096) high with the
//                                        encoder: KIND photo (8-bit, photo-like,
//                                        with a trailer) or planar (16 colours
//                                        in four bit planes, dithered)
//   bench_whole_file --decode FILE       decodes FILE once (for timing from outside)
//   bench_whole_file --verify KIND FILE  decodes FILE and compares it with the
//                                        picture --make writes
//   bench_whole_file [--file FILE] [benchmark flags]
//                                        times the decode of FILE (default: a
//                                        photo-like picture made in a scratch folder)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_lines.h"
#include "dos/dos_file.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int PICTURE_SIZE = 4096;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // height lines of plane_count x bytes_per_line bytes
    bool has_palette = false;
};

enum PictureKind { PHOTO, PLANAR };

// Leaves *kind alone and returns false for an unknown name. Both names start with p, so the second
// letter tells them apart once strcmp has let one through.
bool picture_kind(const char* name, PictureKind* kind) {
    if (std::strcmp(name, "photo") == 0 || std::strcmp(name, "planar") == 0) {
        *kind = name[1] == 'h' ? PHOTO : PLANAR;
        return true;
    }
    return false;
}

// Bytes of one line over all its planes: 4096 for a photo, 4096 / 8 * 4 = 2048 for four planes of
// 512.
int32_t picture_line_bytes(PictureKind kind) { return kind == PHOTO ? PICTURE_SIZE : PICTURE_SIZE / 8 * 4; }

// Each line drifts from the one above: a photograph in 256 colours, or a
// dithered 16-colour picture in four bit planes.
Line picture_line(PictureKind kind, int y) {
    const uint32_t seed = static_cast<uint32_t>(y / 4) * 7919u + static_cast<uint32_t>(y % 4);
    return kind == PHOTO ? photo_line(seed, PICTURE_SIZE) : planar16_line(seed, PICTURE_SIZE);
}

bool make_picture(PictureKind kind, const char* path, int lines) {
    FileStream* stream = file_open(path, "wb");
    if (stream == nullptr) {
        return false;
    }
    PcxHeader header;
    // Zeroing leaves x_min and y_min at 0, so the sizes read back are x_max + 1 and y_max + 1.
    std::memset(&header, 0, sizeof header);
    header.manufacturer = PCX_MANUFACTURER;
    header.version = PCX_VERSION_3_0;
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = kind == PHOTO ? 8 : 1;
    header.plane_count = kind == PHOTO ? 1 : 4;
    pcx_set16(&header.x_max, PICTURE_SIZE - 1);
    pcx_set16(&header.y_max, lines - 1);
    // The header counts bytes per plane, so the whole line is divided: 2048 / 4 = 512 for planar,
    // 4096 / 1 for a photo.
    pcx_set16(&header.bytes_per_line, picture_line_bytes(kind) / header.plane_count);
    pcx_set16(&header.palette_type, kind == PHOTO ? PCX_PALETTE_GREY : PCX_PALETTE_COLOUR);
    for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; ++i) {
        // Three equal bytes an entry give a grey ramp in steps of 17: entry 0 is 0, entry 15 is
        // 255.
        header.header_palette[i] = static_cast<uint8_t>(i / 3 * 17);
    }
    bool ok = file_write(&header, PCX_HEADER_SIZE, 1, stream) == 1;
    for (int y = 0; ok && y < lines; ++y) {
        const Line line = picture_line(kind, y);
        ok = encode_line(line.data(), picture_line_bytes(kind), stream) == 1;
    }
    // The marker and palette must follow the last line, as PCX readers look for them at the end of
    // the file.
    if (kind == PHOTO) {
        ok = ok && file_put_byte(stream, PCX_TRAILER_MARKER) != FILE_EOF;
        for (int i = 0; ok && i < PCX_TRAILER_PALETTE_SIZE; ++i) {
            ok = file_put_byte(stream, i / 3) != FILE_EOF;
        }
    }
    // The file is closed whatever happened above, and a failed close turns a good write into
    // false.
    return file_close(stream) == 0 && ok;
}

bool decode_picture(const char* path, Picture* picture) {
    ImageFile* image = image_open(path, 0);
    if (image == nullptr) {
        return false;
    }
    bool ok = read_header(image) == 1;
    // Planar files carry the same version, so they come through here without a trailer;
    // has_vga_palette, not this result, says whether a palette was found.
    if (ok && image->header.version == PCX_VERSION_3_0) {
        ok = read_vga_palette(image) == 1;
    }
    // Looking for the palette can move the stream, so it goes back to the first byte after the
    // header, where the lines start.
    ok = ok && file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START) == 0;
    if (ok) {
        picture->width = pcx_get16(image->header.x_max) - pcx_get16(image->header.x_min) + 1;
        picture->height = pcx_get16(image->header.y_max) - pcx_get16(image->header.y_min) + 1;
        picture->has_palette = image->has_vga_palette == 1;
        const int32_t length = pcx_line_length(&image->header);
        // Tested before the resize, because a negative height cast to size_t would ask for an
        // enormous buffer.
        ok = picture->height > 0 && length > 0;
        if (ok) {
            picture->pixels.resize(static_cast<size_t>(picture->height) * static_cast<size_t>(length));
        }
        // Lines are stored one after another without gaps; one that fails to decode ends the loop
        // and makes the result false.
        for (int y = 0; ok && y < picture->height; ++y) {
            ok = decode_line(image, picture->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(length),
                             length) == 1;
        }
    }
    return image_close(image) == 1 && ok;
}

// The decoded picture must be the one --make wrote, line for line.
bool picture_is_the_made_one(PictureKind kind, const Picture& picture) {
    if (picture.width != PICTURE_SIZE || picture.height != PICTURE_SIZE || picture.has_palette != (kind == PHOTO)) {
        return false;
    }
    const size_t line_bytes = static_cast<size_t>(picture_line_bytes(kind));
    for (int y = 0; y < PICTURE_SIZE; ++y) {
        const Line line = picture_line(kind, y);
        if (std::memcmp(line.data(), picture.pixels.data() + static_cast<size_t>(y) * line_bytes, line_bytes) != 0) {
            return false;
        }
    }
    return true;
}

// Set by main before the benchmarks run, since a benchmark function gets only its State.
std::string benchmark_file;

void whole_file_decode(benchmark::State& state) {
    Picture first;
    // An untimed decode proves the file readable and supplies the byte count for the throughput
    // below.
    if (!decode_picture(benchmark_file.c_str(), &first)) {
        state.SkipWithError("cannot decode the picture");
        return;
    }
    for (auto _ : state) {
        // A new Picture each pass puts the buffer's allocation and zeroing inside the measured
        // time.
        Picture picture;
        decode_picture(benchmark_file.c_str(), &picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    // Throughput counts decoded bytes, not file bytes: 4096 * 4096 = 16777216 a pass for the
    // default picture.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(first.pixels.size()));
}

BENCHMARK(whole_file_decode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    PictureKind kind = PHOTO;
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--make") == 0 && picture_kind(argv[2], &kind)) {
        // atoi turns text that is no number into 0, which the range check below rejects.
        const int lines = argc == 5 ? std::atoi(argv[4]) : PICTURE_SIZE;
        if (lines < 1 || lines > PICTURE_SIZE || !make_picture(kind, argv[3], lines)) {
            std::fprintf(stderr, "ERROR: cannot write %s\n", argv[3]);
            return 2;
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--verify") == 0 && picture_kind(argv[2], &kind)) {
        Picture picture;
        if (!decode_picture(argv[3], &picture) || !picture_is_the_made_one(kind, picture)) {
            std::fprintf(stderr, "ERROR: %s does not decode to the made picture\n", argv[3]);
            return 2;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) {
        Picture picture;
        if (!decode_picture(argv[2], &picture)) {
            std::fprintf(stderr, "ERROR: cannot decode %s\n", argv[2]);
            return 2;
        }
        std::printf("%d x %d\n", picture.width, picture.height);
        return 0;
    }
    // Initialize takes the benchmark flags out of argv and lowers argc, so the tests below see
    // only --file FILE or nothing.
    benchmark::Initialize(&argc, argv);
    // Declared outside the branches so that dir outlives the benchmark run, which may read
    // picture.pcx from it.
    BenchDir dir;
    if (argc == 3 && std::strcmp(argv[1], "--file") == 0) {
        benchmark_file = argv[2];
    } else if (argc == 1) {
        benchmark_file = dir.file("picture.pcx");
        Picture picture;
        if (!make_picture(PHOTO, benchmark_file.c_str(), PICTURE_SIZE) ||
            !decode_picture(benchmark_file.c_str(), &picture) || !picture_is_the_made_one(PHOTO, picture)) {
            std::fprintf(stderr, "ERROR: the made picture does not decode back\n");
            return 2;
        }
    } else {
        std::fprintf(stderr,
                     "usage: %s --make KIND FILE [LINES] | --decode FILE | --verify KIND FILE | [--file FILE] "
                     "[benchmark flags]\n"
                     "  KIND: photo or planar\n",
                     argv[0]);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
