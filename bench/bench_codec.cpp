// decode_line and encode_line on a screenful of realistic lines, through
// real files and the runtime's buffered streams, next to a plain memcpy of
// the same bytes, on each codec path (the names without a path are the
// AVX-512 one). Decoding is timed twice: through the file's stream, whose
// reads from the page cache take a share of every round, and from the same
// bytes in memory, which leaves the decoder alone. Each benchmark checks
// its round trip before it is timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_lines.h"
#include "dos/dos_file.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/format/simd/codec_path.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t SCREEN_WIDTH = 640;
constexpr int SCREEN_LINES = 480;

enum PictureKind { PHOTO_8BIT, PLANAR_16_COLOURS, LONG_RUNS, NO_RUNS };

std::vector<Line> make_picture(PictureKind kind) {
    std::vector<Line> lines;
    for (int y = 0; y < SCREEN_LINES; ++y) {
        const uint32_t seed = static_cast<uint32_t>(y) + 1;
        switch (kind) {
        case PHOTO_8BIT: lines.push_back(photo_line(seed, SCREEN_WIDTH)); break;
        case PLANAR_16_COLOURS: lines.push_back(planar16_line(seed, SCREEN_WIDTH)); break;
        case LONG_RUNS: lines.push_back(long_run_line(seed, SCREEN_WIDTH)); break;
        case NO_RUNS: lines.push_back(no_run_line(seed, SCREEN_WIDTH)); break;
        }
    }
    return lines;
}

size_t picture_bytes(const std::vector<Line>& lines) { return lines.size() * lines[0].size(); }

PcxHeader picture_header(PictureKind kind, const std::vector<Line>& lines) {
    const int planes = kind == PLANAR_16_COLOURS ? 4 : 1;
    PcxHeader header;
    std::memset(&header, 0, sizeof header);
    header.manufacturer = PCX_MANUFACTURER;
    header.version = PCX_VERSION_3_0;
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = kind == PLANAR_16_COLOURS ? 1 : 8;
    header.plane_count = static_cast<uint8_t>(planes);
    pcx_set16(&header.x_max, static_cast<int>(SCREEN_WIDTH) - 1);
    pcx_set16(&header.y_max, static_cast<int>(lines.size()) - 1);
    pcx_set16(&header.bytes_per_line, static_cast<int>(lines[0].size()) / planes);
    return header;
}

bool write_picture(const std::string& path, PictureKind kind, const std::vector<Line>& lines) {
    FileStream* stream = file_open(path.c_str(), "wb");
    if (stream == nullptr) {
        return false;
    }
    const PcxHeader header = picture_header(kind, lines);
    bool ok = file_write(&header, PCX_HEADER_SIZE, 1, stream) == 1;
    for (const Line& line : lines) {
        ok = ok && encode_line(line.data(), static_cast<int32_t>(line.size()), stream) == 1;
    }
    return file_close(stream) == 0 && ok;
}

// Decodes every line of the file at path; true when they equal `lines`.
bool picture_reads_back(const std::string& path, const std::vector<Line>& lines) {
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        return false;
    }
    bool ok = read_header(image) == 1;
    Line buffer(lines[0].size());
    for (const Line& line : lines) {
        ok = ok && decode_line(image, buffer.data(), static_cast<int32_t>(buffer.size())) == 1 && buffer == line;
    }
    ok = ok && file_get_byte(image->stream) == FILE_EOF;
    return image_close(image) == 1 && ok;
}

// The whole file at path; empty when it cannot be read.
Line file_bytes(const std::string& path) {
    FileStream* stream = file_open(path.c_str(), "rb");
    if (stream == nullptr) {
        return {};
    }
    Line bytes;
    uint8_t block[4096];
    size_t got;
    while ((got = file_read(block, 1, sizeof block, stream)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    static_cast<void>(file_close(stream)); // a read stream: nothing to lose at the close
    return bytes;
}

// Where decode reads the picture from.
enum Source { FROM_FILE, FROM_MEMORY };

void decode(benchmark::State& state, PictureKind kind, CodecPath codec_path, Source source) {
    if (!codec_path_select(codec_path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const std::vector<Line> lines = make_picture(kind);
    BenchDir dir;
    const std::string path = dir.file("picture.pcx");
    if (!write_picture(path, kind, lines) || !picture_reads_back(path, lines)) {
        state.SkipWithError("the picture does not read back");
        return;
    }
    const Line encoded = source == FROM_MEMORY ? file_bytes(path) : Line();
    ImageFile* image =
        source == FROM_MEMORY ? image_open_memory(encoded.data(), encoded.size()) : image_open(path.c_str(), 0);
    if (image == nullptr || read_header(image) != 1) {
        state.SkipWithError("cannot open the picture");
        return;
    }
    const int32_t length = pcx_line_length(&image->header);
    Line buffer(static_cast<size_t>(length));
    int decoded = 1;
    for (auto _ : state) {
        file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START);
        for (size_t y = 0; y < lines.size(); ++y) {
            decoded &= decode_line(image, buffer.data(), length);
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
    if (!image_close(image) || !decoded) {
        state.SkipWithError("decoding failed");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture_bytes(lines)));
}

void encode(benchmark::State& state, PictureKind kind, CodecPath codec_path) {
    if (!codec_path_select(codec_path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const std::vector<Line> lines = make_picture(kind);
    BenchDir dir;
    const std::string path = dir.file("picture.pcx");
    if (!write_picture(path, kind, lines) || !picture_reads_back(path, lines)) {
        state.SkipWithError("the encoded picture does not read back");
        return;
    }
    FileStream* stream = file_open(path.c_str(), "wb");
    if (stream == nullptr) {
        state.SkipWithError("cannot create the picture");
        return;
    }
    int encoded = 1;
    for (auto _ : state) {
        file_seek(stream, 0, FILE_SEEK_START);
        for (const Line& line : lines) {
            encoded &= encode_line(line.data(), static_cast<int32_t>(line.size()), stream);
        }
    }
    if (file_close(stream) != 0 || !encoded) {
        state.SkipWithError("encoding failed");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture_bytes(lines)));
}

// The floor of decoding through the stream: reading the same file with
// file_read, in the stream's blocks, into one buffer.
void read(benchmark::State& state, PictureKind kind) {
    const std::vector<Line> lines = make_picture(kind);
    BenchDir dir;
    const std::string path = dir.file("picture.pcx");
    if (!write_picture(path, kind, lines)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        state.SkipWithError("cannot open the picture");
        return;
    }
    constexpr size_t READ_BLOCK = 64 * 1024;
    Line buffer(READ_BLOCK);
    for (auto _ : state) {
        file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START);
        while (file_read(buffer.data(), 1, READ_BLOCK, image->stream) == READ_BLOCK) {
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
        }
    }
    static_cast<void>(image_close(image)); // a read stream: nothing to lose at the close
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture_bytes(lines)));
}

// Two line buffers half a page apart: for any source, one of them lies at
// least 64 bytes from it within a page, so that no copy meets the C
// library's slow path for buffers a few bytes apart (which would measure
// that rather than the bytes moved).
constexpr size_t PAGE = 4096;

unsigned char* apart_from(const unsigned char* source, unsigned char* buffers) {
    const size_t distance = (reinterpret_cast<uintptr_t>(buffers) - reinterpret_cast<uintptr_t>(source)) % PAGE;
    return distance >= 64 && distance <= PAGE - 64 ? buffers : buffers + PAGE / 2;
}

// The floor: moving the same decoded bytes with memcpy, line by line.
void copy(benchmark::State& state, PictureKind kind) {
    const std::vector<Line> lines = make_picture(kind);
    // The first buffer on a page boundary, each with room for a line.
    std::vector<unsigned char> room(PAGE + PAGE / 2 + lines[0].size());
    unsigned char* buffers = room.data() + (PAGE - reinterpret_cast<uintptr_t>(room.data()) % PAGE) % PAGE;
    for (auto _ : state) {
        for (const Line& line : lines) {
            unsigned char* buffer = apart_from(line.data(), buffers);
            std::memcpy(buffer, line.data(), line.size());
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(picture_bytes(lines)));
}

struct KindName {
    const char* name;
    PictureKind kind;
};

constexpr KindName KINDS[] = {{"photo_8bit", PHOTO_8BIT},
                              {"planar_16_colours", PLANAR_16_COLOURS},
                              {"long_runs", LONG_RUNS},
                              {"no_runs", NO_RUNS}};

struct PathName {
    const char* suffix; // none for the AVX-512 path
    CodecPath path;
};

constexpr PathName PATHS[] = {{"", CODEC_PATH_AVX512}, {"/avx2", CODEC_PATH_AVX2}, {"/portable", CODEC_PATH_PORTABLE}};

// Every line kind: decoded (from the file and from memory) and encoded on
// each path, read and copied.
const bool REGISTERED = [] {
    for (const PathName& path : PATHS) {
        for (const KindName& kind : KINDS) {
            benchmark::RegisterBenchmark((std::string("decode/") + kind.name + path.suffix).c_str(), decode, kind.kind,
                                         path.path, FROM_FILE);
            benchmark::RegisterBenchmark((std::string("decode_memory/") + kind.name + path.suffix).c_str(), decode,
                                         kind.kind, path.path, FROM_MEMORY);
            benchmark::RegisterBenchmark((std::string("encode/") + kind.name + path.suffix).c_str(), encode, kind.kind,
                                         path.path);
        }
    }
    for (const KindName& kind : KINDS) {
        benchmark::RegisterBenchmark((std::string("read/") + kind.name).c_str(), read, kind.kind);
        benchmark::RegisterBenchmark((std::string("copy/") + kind.name).c_str(), copy, kind.kind);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
