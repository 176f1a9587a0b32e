// Whole-file decode: header, 256-colour trailer and every line into one
// picture buffer, as a viewer does it.
//
//   bench_whole_file --make FILE      writes a 4096 x 4096 8-bit picture with a
//                                     trailer (photo-like) using the encoder
//   bench_whole_file --decode FILE    decodes FILE once (for timing from outside)
//   bench_whole_file --verify FILE    decodes FILE and compares it with the
//                                     picture --make writes
//   bench_whole_file [--file FILE] [benchmark flags]
//                                     times the decode of FILE (default: a
//                                     picture made in a scratch folder)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_lines.h"
#include "dos/dos_file.h"
#include "pcximg/encoder.h"
#include "pcximg/image_file.h"
#include "pcximg/pcx_format.h"

namespace {

constexpr int PICTURE_SIZE = 4096;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // height lines of plane_count x bytes_per_line bytes
    bool has_palette = false;
};

// A photograph-like picture: each line drifts from the one above, with noise.
Line picture_line(int y) {
    return photo_line(static_cast<uint32_t>(y / 4) * 7919u + static_cast<uint32_t>(y % 4), PICTURE_SIZE);
}

bool make_picture(const char* path) {
    FileStream* stream = file_open(path, "wb");
    if (stream == nullptr) {
        return false;
    }
    PcxHeader header;
    std::memset(&header, 0, sizeof header);
    header.manufacturer = PCX_MANUFACTURER;
    header.version = PCX_VERSION_3_0;
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = 8;
    header.plane_count = 1;
    pcx_set16(&header.x_max, PICTURE_SIZE - 1);
    pcx_set16(&header.y_max, PICTURE_SIZE - 1);
    pcx_set16(&header.bytes_per_line, PICTURE_SIZE);
    pcx_set16(&header.palette_type, PCX_PALETTE_GREY);
    bool ok = file_write(&header, PCX_HEADER_SIZE, 1, stream) == 1;
    for (int y = 0; ok && y < PICTURE_SIZE; ++y) {
        const Line line = picture_line(y);
        ok = encode_line(line.data(), PICTURE_SIZE, stream) == 1;
    }
    ok = ok && file_put_byte(stream, PCX_TRAILER_MARKER) != FILE_EOF;
    for (int i = 0; ok && i < PCX_TRAILER_PALETTE_SIZE; ++i) {
        ok = file_put_byte(stream, i / 3) != FILE_EOF;
    }
    return file_close(stream) == 0 && ok;
}

bool decode_picture(const char* path, Picture* picture) {
    ImageFile* image = image_open(path, 0);
    if (image == nullptr) {
        return false;
    }
    bool ok = read_header(image) == 1;
    if (ok && image->header.version == PCX_VERSION_3_0) {
        ok = read_vga_palette(image) == 1;
    }
    ok = ok && file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START) == 0;
    if (ok) {
        picture->width = pcx_get16(image->header.x_max) - pcx_get16(image->header.x_min) + 1;
        picture->height = pcx_get16(image->header.y_max) - pcx_get16(image->header.y_min) + 1;
        picture->has_palette = image->has_vga_palette == 1;
        const int32_t length = pcx_line_length(&image->header);
        ok = picture->height > 0 && length > 0;
        if (ok) {
            picture->pixels.resize(static_cast<size_t>(picture->height) * static_cast<size_t>(length));
        }
        for (int y = 0; ok && y < picture->height; ++y) {
            ok = decode_line(image, picture->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(length), length) == 1;
        }
    }
    return image_close(image) == 1 && ok;
}

// The decoded picture must be the one --make wrote, line for line.
bool picture_is_the_made_one(const Picture& picture) {
    if (picture.width != PICTURE_SIZE || picture.height != PICTURE_SIZE || !picture.has_palette) {
        return false;
    }
    for (int y = 0; y < PICTURE_SIZE; ++y) {
        const Line line = picture_line(y);
        if (std::memcmp(line.data(), picture.pixels.data() + static_cast<size_t>(y) * PICTURE_SIZE, PICTURE_SIZE) != 0) {
            return false;
        }
    }
    return true;
}

std::string benchmark_file;

void whole_file_decode(benchmark::State& state) {
    Picture first;
    if (!decode_picture(benchmark_file.c_str(), &first)) {
        state.SkipWithError("cannot decode the picture");
        return;
    }
    for (auto _ : state) {
        Picture picture;
        decode_picture(benchmark_file.c_str(), &picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(first.pixels.size()));
}

BENCHMARK(whole_file_decode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
        if (!make_picture(argv[2])) {
            std::fprintf(stderr, "ERROR: cannot write %s\n", argv[2]);
            return 2;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--verify") == 0) {
        Picture picture;
        if (!decode_picture(argv[2], &picture) || !picture_is_the_made_one(picture)) {
            std::fprintf(stderr, "ERROR: %s does not decode to the made picture\n", argv[2]);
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
    benchmark::Initialize(&argc, argv);
    BenchDir dir;
    if (argc == 3 && std::strcmp(argv[1], "--file") == 0) {
        benchmark_file = argv[2];
    } else if (argc == 1) {
        benchmark_file = dir.file("picture.pcx");
        Picture picture;
        if (!make_picture(benchmark_file.c_str()) || !decode_picture(benchmark_file.c_str(), &picture) ||
            !picture_is_the_made_one(picture)) {
            std::fprintf(stderr, "ERROR: the made picture does not decode back\n");
            return 2;
        }
    } else {
        std::fprintf(stderr, "usage: %s --make FILE | --decode FILE | --verify FILE | [--file FILE] [benchmark flags]\n", argv[0]);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
