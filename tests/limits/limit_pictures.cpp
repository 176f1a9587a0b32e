/*
 * Builds PCX test pictures as a header, run-length coded lines and, for two of the three writers,
 * a palette trailer. Each writer takes its file from create, which it must close, and passes all
 * bytes through put, which throws on a short write. Noise is coded byte by byte, while the large
 * picture codes one line and repeats it.
 */
#include "tests/limits/limit_pictures.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace pcximg;

namespace {

constexpr int NOISE_WIDTH = 320;
constexpr int NOISE_HEIGHT = 200;
constexpr int PLANAR_NOISE_WIDTH = 640;
constexpr int PLANAR_NOISE_HEIGHT = 480;
constexpr int PLANAR_NOISE_PLANES = 4;
constexpr int LEFTMOST = -32768;

// The last column and line are inclusive: x_min -32768 with width 65535 gives x_max 32766. Width
// is not checked against bytes_per_line, so a header may state more pixels than its line has
// bytes.
PcxHeader header_for(int bits_per_pixel, int planes, int bytes_per_line, int x_min, int width, int lines) {
    PcxHeader header{};
    header.manufacturer = PCX_MANUFACTURER;
    header.version = PCX_VERSION_3_0;
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = static_cast<uint8_t>(bits_per_pixel);
    pcx_set16(&header.x_min, x_min);
    pcx_set16(&header.x_max, x_min + width - 1);
    pcx_set16(&header.y_max, lines - 1);
    header.plane_count = static_cast<uint8_t>(planes);
    pcx_set16(&header.bytes_per_line, bytes_per_line);
    pcx_set16(&header.palette_type, PCX_PALETTE_COLOUR);
    return header;
}

void put(std::FILE* file, const void* bytes, size_t size) {
    if (std::fwrite(bytes, 1, size, file) != size) {
        throw std::runtime_error("cannot write a test picture");
    }
}

void put_trailer(std::FILE* file) {
    std::vector<uint8_t> trailer(PCX_TRAILER_SIZE);
    trailer[0] = PCX_TRAILER_MARKER;
    // The values climb in fours and wrap after 64 bytes: i = 63 gives 252, i = 64 gives 0.
    for (int i = 1; i < PCX_TRAILER_SIZE; ++i) {
        trailer[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 4) & 0xFC);
    }
    put(file, trailer.data(), trailer.size());
}

std::FILE* create(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    return file;
}

// `count` noise bytes, each stored as itself or, when it looks like a
// count byte, as a run of one.
void put_noise(std::FILE* file, int count) {
    // The fixed start value yields the same noise on every call. The top byte is used because the
    // low bits of such a generator repeat quickly.
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const uint8_t value = static_cast<uint8_t>(state >> 24);
        // Stored bare, such a value would be read as a count and swallow the byte after it.
        if (value >= PCX_RUN_FLAG) {
            const uint8_t run = PCX_RUN_FLAG | 1;
            put(file, &run, 1);
        }
        put(file, &value, 1);
    }
}

} // namespace

void write_noise_picture(const std::string& path) {
    std::FILE* file = create(path);
    const PcxHeader header = header_for(8, 1, NOISE_WIDTH, 0, NOISE_WIDTH, NOISE_HEIGHT);
    put(file, &header, sizeof header);
    put_noise(file, NOISE_WIDTH * NOISE_HEIGHT);
    put_trailer(file);
    std::fclose(file);
}

void write_planar_noise_picture(const std::string& path) {
    std::FILE* file = create(path);
    PcxHeader header =
        header_for(1, PLANAR_NOISE_PLANES, PLANAR_NOISE_WIDTH / 8, 0, PLANAR_NOISE_WIDTH, PLANAR_NOISE_HEIGHT);
    for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; ++i) {
        header.header_palette[i] = static_cast<uint8_t>(i * 37 + 11); // 16 colours, none of them alike
    }
    put(file, &header, sizeof header);
    // Four planes of 80 bytes over 480 lines make 153600 bytes. No trailer follows, since the 16
    // colours are in the header.
    put_noise(file, PLANAR_NOISE_PLANES * PLANAR_NOISE_WIDTH / 8 * PLANAR_NOISE_HEIGHT);
    std::fclose(file);
}

void write_large_picture(const std::string& path, int bits_per_pixel, int planes, int bytes_per_line, int width,
                         int lines) {
    std::FILE* file = create(path);
    const PcxHeader header = header_for(bits_per_pixel, planes, bytes_per_line, LEFTMOST, width, lines);
    put(file, &header, sizeof header);
    std::vector<uint8_t> line;
    long long left = static_cast<long long>(planes) * bytes_per_line;
    // Runs cover the planes as one stretch and may cross from one into the next. A 32767-byte line
    // becomes 520 runs of 63 and one of 7, so 1042 bytes in the file.
    for (uint8_t value = 0x11; left > 0; value = static_cast<uint8_t>(value + 0x22)) {
        const int run = left < PCX_MAX_RUN ? static_cast<int>(left) : PCX_MAX_RUN;
        line.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | run));
        line.push_back(value);
        left -= run;
    }
    for (int y = 0; y < lines; ++y) {
        put(file, line.data(), line.size());
    }
    put_trailer(file);
    std::fclose(file);
}
