// A deterministic mutation sweep: a few small seed files with every byte
// changed in several ways and truncated at every length, each read as the
// display path reads it (header, trailer, every line into a guarded
// buffer). The results must match the plain decoder's, nothing may be
// written past a line, and nothing may stay allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/image_file.h"
#include "tests/format/codec_fixtures.h"
#include "tests/format/codec_paths.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr size_t GUARD = 64;
constexpr int MOST_LINES = 64; // a mutated height can claim far more lines than the data holds

Bytes seed_file(const PcxHeader& header, const std::vector<Bytes>& lines, bool trailer) {
    Bytes file = header_bytes(header);
    const Bytes data = encode_lines(lines);
    file.insert(file.end(), data.begin(), data.end());
    if (trailer) {
        file.push_back(PCX_TRAILER_MARKER);
        for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; ++i) {
            file.push_back(static_cast<uint8_t>(i * 5));
        }
    }
    return file;
}

std::vector<Bytes> seed_files() {
    std::vector<Bytes> seeds;
    // 8-bit with a trailer: runs, high values and literals.
    std::vector<Bytes> lines;
    for (uint32_t y = 0; y < 4; ++y) {
        lines.push_back(y % 2 ? run_line(y, 12, 5) : photo_line(y, 12));
    }
    lines[1][3] = 0xC7;
    seeds.push_back(seed_file(make_header(5, 8, 1, 12, 4, 12), lines, true));
    // 16 colours: four planes of two bytes.
    lines.clear();
    for (uint32_t y = 0; y < 3; ++y) {
        lines.push_back(random_line(y + 10, 8));
    }
    seeds.push_back(seed_file(make_header(5, 1, 4, 16, 3, 2), lines, false));
    // CGA four colours, one plane, with a run across the whole line.
    seeds.push_back(seed_file(make_header(2, 2, 1, 8, 2, 2), {{0xFF, 0xFF}, {0x1B, 0xE4}}, false));
    // 8-bit lines long enough to be decoded 64 bytes at a time: short runs,
    // long runs, and a quarter of the bytes high.
    seeds.push_back(seed_file(make_header(3, 8, 1, 160, 3, 160),
                              {photo_line(20, 160), run_line(21, 160, 40), random_line(22, 160)}, false));
    return seeds;
}

struct Outcome {
    int header = 0;
    int palette = 0;
    bool loaded = false;
    Bytes palette_bytes;
    std::vector<Bytes> lines; // decoded lines, the last one possibly short (result 0)
    int last_result = 1;
};

// What the library must do, worked out on the bytes themselves.
Outcome expected_outcome(const Bytes& file) {
    Outcome outcome;
    if (file.size() < PCX_HEADER_SIZE || file[0] != PCX_MANUFACTURER || file[2] != PCX_ENCODING_RLE) {
        return outcome;
    }
    outcome.header = 1;
    PcxHeader header;
    std::memcpy(&header, file.data(), PCX_HEADER_SIZE);
    if (header.version == PCX_VERSION_3_0) {
        if (file.size() < PCX_TRAILER_SIZE) {
            outcome.palette = 0;
        } else {
            outcome.palette = 1;
            const size_t marker = file.size() - PCX_TRAILER_SIZE;
            if (file[marker] == PCX_TRAILER_MARKER) {
                outcome.loaded = true;
                outcome.palette_bytes.assign(file.begin() + static_cast<long>(marker) + 1, file.end());
            }
        }
    }
    const int32_t length = pcx_line_length(&header);
    const int height = pcx_get16(header.y_max) - pcx_get16(header.y_min) + 1;
    const Bytes data(file.begin() + PCX_HEADER_SIZE, file.end());
    size_t position = 0;
    for (int y = 0; y < height && y < MOST_LINES; ++y) {
        Bytes line;
        outcome.last_result = reference_decode(data, &position, length, &line, GUARD_BYTE);
        outcome.lines.push_back(line);
        if (outcome.last_result == 0) {
            break;
        }
    }
    return outcome;
}

Outcome library_outcome(const std::string& path) {
    Outcome outcome;
    ImageFile* image = image_open(path.c_str(), 0);
    EXPECT_NE(image, nullptr);
    if (image == nullptr) {
        return outcome;
    }
    outcome.header = read_header(image);
    if (outcome.header == 1) {
        if (image->header.version == PCX_VERSION_3_0) {
            outcome.palette = read_vga_palette(image);
            outcome.loaded = image->has_vga_palette == 1;
            if (outcome.loaded) {
                outcome.palette_bytes.assign(image->palette, image->palette + PCX_TRAILER_PALETTE_SIZE);
            }
        }
        EXPECT_EQ(file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START), 0);
        const int32_t length = pcx_line_length(&image->header);
        const int height = pcx_get16(image->header.y_max) - pcx_get16(image->header.y_min) + 1;
        Bytes buffer(static_cast<size_t>(length) + GUARD);
        for (int y = 0; y < height && y < MOST_LINES; ++y) {
            std::fill(buffer.begin(), buffer.end(), GUARD_BYTE);
            outcome.last_result = decode_line(image, buffer.data(), length);
            for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i) {
                if (buffer[i] != GUARD_BYTE) {
                    ADD_FAILURE() << "written past the line end at " << i;
                    break;
                }
            }
            outcome.lines.emplace_back(buffer.begin(), buffer.begin() + length);
            if (outcome.last_result == 0) {
                break;
            }
        }
    }
    EXPECT_EQ(image_close(image), 1);
    return outcome;
}

// Replaces the contents of the file in place. Emptying a file and writing it
// again makes some file systems push it to the disk at every close, which
// would make thousands of mutants slow.
void rewrite_file(int descriptor, const Bytes& bytes) {
    ASSERT_EQ(pwrite(descriptor, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(bytes.size())), 0);
}

void expect_same(const Outcome& library, const Outcome& expected, const std::string& what) {
    EXPECT_EQ(library.header, expected.header) << what;
    EXPECT_EQ(library.palette, expected.palette) << what;
    EXPECT_EQ(library.loaded, expected.loaded) << what;
    EXPECT_EQ(library.palette_bytes, expected.palette_bytes) << what;
    EXPECT_EQ(library.last_result, expected.last_result) << what;
    EXPECT_TRUE(library.lines == expected.lines) << what;
}

struct MutationSweep : OnCodecPath {};

TEST_P(MutationSweep, ChangedAndTruncatedFilesReadSafelyAndAsTheRulesSay) {
    ScratchDir dir;
    const std::string path = dir.file("mutant.pcx");
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    const long long blocks = heap_blocks_in_use();
    const std::vector<Bytes> seeds = seed_files();
    for (size_t s = 0; s < seeds.size(); ++s) {
        const Bytes& seed = seeds[s];
        const auto check = [&](const Bytes& file, const std::string& what) {
            rewrite_file(descriptor, file);
            expect_same(library_outcome(path), expected_outcome(file), what);
        };
        check(seed, "seed " + std::to_string(s));
        const uint8_t replacements[] = {0x00, 0xC0, 0xFF, PCX_TRAILER_MARKER};
        for (size_t at = 0; at < seed.size(); ++at) {
            Bytes file = seed;
            const std::string where = "seed " + std::to_string(s) + " byte " + std::to_string(at);
            for (uint8_t flip : {uint8_t{0x80}, uint8_t{0x40}, uint8_t{0xFF}}) {
                file[at] = static_cast<uint8_t>(seed[at] ^ flip);
                check(file, where + " xor " + std::to_string(flip));
            }
            for (uint8_t value : replacements) {
                file[at] = value;
                check(file, where + " = " + std::to_string(value));
            }
        }
        for (size_t size = 0; size < seed.size(); ++size) {
            check(Bytes(seed.begin(), seed.begin() + static_cast<long>(size)),
                  "seed " + std::to_string(s) + " cut to " + std::to_string(size));
        }
        ASSERT_FALSE(HasFailure()) << "stopping after the first failing seed";
    }
    EXPECT_EQ(heap_blocks_in_use(), blocks);
    close(descriptor);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, MutationSweep, EVERY_CODEC_PATH, codec_path_test_name);

} // namespace
