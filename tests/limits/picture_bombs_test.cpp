// Decompression bombs: small files whose headers claim pictures of
// gigabytes. pcxconv refuses each after its header, naming the size,
// quickly and in little memory (under an address-space limit where the
// sanitizers allow one), with status 2; and a smaller claim in a file too
// short for it is refused before the picture is allocated.
#include <gtest/gtest.h>

#include <zlib.h>

#include "tests/limits/limited_run.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true; // no address-space limit, and a larger runtime
#else
constexpr bool SANITIZED = false;
#endif
// Below the picture a short file claims (11000 x 11000 pixels, 363 MB as RGB),
// so a reader that allocated it before finding the file short would fail.
constexpr long long ADDRESS_SPACE = 256LL << 20;
constexpr long MOST_MEMORY_KB = SANITIZED ? 256 * 1024 : 64 * 1024;
constexpr double QUICK_SECONDS = 10;

void put16le(Bytes* bytes, int value) {
    bytes->push_back(static_cast<uint8_t>(value));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

void put32be(Bytes* bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<uint8_t>(value >> shift));
    }
}

void put32le(Bytes* bytes, uint32_t value) {
    put16le(bytes, static_cast<int>(value & 0xFFFF));
    put16le(bytes, static_cast<int>(value >> 16));
}

// 35 bytes: a 65535 x 65535 screen and frame, a few codes, the trailer.
Bytes gif_bomb() {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(&gif, 65535);
    put16le(&gif, 65535);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    for (const int value : {0, 0, 65535, 65535}) {
        put16le(&gif, value);
    }
    gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});
    return gif;
}

void png_chunk(Bytes* png, const char* type, const Bytes& data) {
    put32be(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png->insert(png->end(), body.begin(), body.end());
    put32be(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A 40000 x 40000 RGB header, then compressed zero rows.
Bytes png_bomb() {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32be(&header, 40000);
    put32be(&header, 40000);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    png_chunk(&png, "IHDR", header);
    const Bytes rows(3 * 40000 + 1, 0);
    Bytes packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    png_chunk(&png, "IDAT", packed);
    png_chunk(&png, "IEND", {});
    return png;
}

// A small JPEG of ImageMagick's with its frame header claiming 65500 x 65500.
Bytes jpeg_bomb(const ScratchDir& folder) {
    const std::string path = folder.file("small.jpg");
    EXPECT_EQ(run_program("/usr/bin/convert", {"-size", "8x8", "xc:gray", "-strip", "-quality", "5", path}).status, 0);
    Bytes jpeg = read_bytes(path);
    for (size_t at = 0; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
            for (const size_t field : {at + 5, at + 7}) {
                jpeg[field] = 0xFF;
                jpeg[field + 1] = 0xDC;
            }
            break;
        }
    }
    return jpeg;
}

// A 54-byte BMP header of 24 bits a pixel and the given size, and no pixels.
Bytes bmp_header(int32_t width, int32_t height) {
    Bytes bmp = {'B', 'M'};
    for (const uint32_t value : {54u, 0u, 54u, 40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
        put32le(&bmp, value);
    }
    put16le(&bmp, 1);
    put16le(&bmp, 24);
    bmp.resize(54, 0);
    return bmp;
}

// An 18-byte TGA header of 24-bit true colour, and no pixels.
Bytes tga_header(int width, int height) {
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16le(&tga, width);
    put16le(&tga, height);
    tga.insert(tga.end(), {24, 0x20});
    return tga;
}

// A 128-byte PCX header of 8 bits x 4 planes, 30000 x 30000, and no lines.
Bytes pcx_bomb() {
    Bytes pcx(128, 0);
    pcx[0] = 10;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = pcx[10] = 0x2F; // x_max, y_max 29999
    pcx[9] = pcx[11] = 0x75;
    pcx[65] = 4;
    pcx[66] = 0x30; // bytes per line 30000
    pcx[67] = 0x75;
    return pcx;
}

struct Bomb {
    const char* name;
    Bytes bytes;
    std::string reason;
};

TEST(PictureBombs, RefusedAfterTheHeaderInLittleTimeAndMemory) {
    ScratchDir folder;
    const std::string limit = " pixels, more than the limit of 134217728 (--max-pixels)";
    const Bomb bombs[] = {
        {"screen.gif", gif_bomb(), "65535 x 65535" + limit},
        {"frame.jpg", jpeg_bomb(folder), "65500 x 65500" + limit},
        {"huge.png", png_bomb(), "40000 x 40000" + limit},
        {"wide.bmp", bmp_header(30000, -30000), "30000 x 30000" + limit},
        {"tall.tga", tga_header(65535, 65535), "65535 x 65535" + limit},
        {"large.pcx", pcx_bomb(), "30000 x 30000" + limit},
        // Within the limit, but the file holds none of the pixels it claims.
        {"short.bmp", bmp_header(11000, 11000), "damaged BMP file: the file ends early"},
        {"short.tga", tga_header(11000, 11000), "damaged TGA file: the file ends early"},
    };
    EXPECT_LT(bombs[0].bytes.size(), 40u);
    EXPECT_LT(bombs[1].bytes.size(), 400u);
    for (const Bomb& bomb : bombs) {
        write_bytes(folder.file(bomb.name), bomb.bytes);
        LimitOptions options;
        options.working_dir = folder.path;
        options.environment = {{"PCXIMG_SCREEN", "none"}};
        options.address_space_limit = SANITIZED ? -1 : ADDRESS_SPACE;
        options.timeout_seconds = 60;
        const LimitedRun run = run_limited("pcxconv", {bomb.name, "out.pcx"}, options);
        EXPECT_EQ(run.status, 2) << bomb.name;
        EXPECT_EQ(run.err, std::string("ERROR: ") + bomb.name + ": " + bomb.reason + "\n");
        EXPECT_LT(run.seconds, QUICK_SECONDS) << bomb.name;
        EXPECT_LT(run.peak_memory_kb, MOST_MEMORY_KB) << bomb.name;
        EXPECT_FALSE(file_exists(folder.file("out.pcx"))) << bomb.name;
    }
}

// --max-pixels moves the limit: the bombs' own header sizes pass it at the
// count they claim (and then fail for their missing data), and a smaller
// picture is refused under a smaller limit; a limit must be a number.
TEST(PictureBombs, MaxPixelsSetsTheLimit) {
    ScratchDir folder;
    write_bytes(folder.file("short.tga"), tga_header(300, 200));
    const ProgramRun within = run_in_folder("pcxconv", folder.path, {"--max-pixels", "60000", "short.tga", "out.pcx"});
    EXPECT_EQ(within.err, "ERROR: short.tga: damaged TGA file: the file ends early\n");
    const ProgramRun over = run_in_folder("pcxconv", folder.path, {"--max-pixels=59999", "short.tga", "out.pcx"});
    EXPECT_EQ(over.err, "ERROR: short.tga: 300 x 200 pixels, more than the limit of 59999 (--max-pixels)\n");
    for (const char* value : {"0", "-5", "1e6", "1099511627777"}) {
        const ProgramRun refused = run_in_folder("pcxconv", folder.path, {"--max-pixels", value, "a.png", "b.pcx"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, std::string("ERROR: --max-pixels ") + value +
                                   ": give a number of pixels from 1 to 2^40\nTry 'pcxconv --help'.\n");
    }
}

} // namespace
