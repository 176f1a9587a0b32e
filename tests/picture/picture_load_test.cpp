// Loading PCX files and DCX pages into whole pictures: every layout, the
// picture window, stored lines, and the failures a damaged file must give.
// The files' bytes are read from memory, which loads as a file does
// (picture_memory_test); a missing file is a file's own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/picture/picture.h"
#include "tests/support/picture_fixtures.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int WIDTH = 13; // odd, so every layout has padding bits or bytes
constexpr int HEIGHT = 5;

struct LayoutCase {
    HandLayout layout;
    PixelFormat format;
};

const LayoutCase LAYOUTS[] = {
    {{1, 1}, PixelFormat::INDEXED}, {{1, 2}, PixelFormat::INDEXED}, {{1, 3}, PixelFormat::INDEXED},
    {{1, 4}, PixelFormat::INDEXED}, {{2, 1}, PixelFormat::INDEXED}, {{2, 2}, PixelFormat::INDEXED},
    {{4, 1}, PixelFormat::INDEXED}, {{8, 1}, PixelFormat::INDEXED}, {{8, 3}, PixelFormat::RGB},
    {{8, 4}, PixelFormat::RGBA},
};

// The pixels a layout's hand-made lines hold, as the picture lays them out.
std::vector<uint8_t> expected_pixels(const LayoutCase& c) {
    std::vector<uint8_t> pixels;
    const int value_bits = c.layout.bits * c.layout.planes;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            if (c.format == PixelFormat::INDEXED) {
                pixels.push_back(static_cast<uint8_t>(test_value(x, y, value_bits)));
                continue;
            }
            // 8 bits a plane: component p is byte p of the value.
            for (int plane = 0; plane < c.layout.planes; ++plane) {
                pixels.push_back(static_cast<uint8_t>(test_value(x, y, value_bits) >> (8 * plane)));
            }
        }
    }
    return pixels;
}

struct PictureLoad : testing::TestWithParam<LayoutCase> {
    long long blocks_before = heap_blocks_in_use();
    void TearDown() override { EXPECT_EQ(heap_blocks_in_use(), blocks_before) << "a block was not freed"; }
};

int plane_bytes(int bits) { return ((WIDTH * bits + 7) / 8 + 1) & ~1; }

// Encodings other than 0 and 1, and versions of no release, are read as
// the independent readers read them: run-length, and by the other fields;
// the report says what was read past the rules.
struct HeaderBytes {
    uint8_t version;
    uint8_t encoding;
    int leniency;
};

const HeaderBytes HEADER_BYTES[] = {
    {5, PCX_ENCODING_RLE, 0},
    {5, PCX_ENCODING_NONE, 0},
    {5, 2, LENIENT_ENCODING},
    {0, 0xFF, LENIENT_ENCODING},
    {7, PCX_ENCODING_RLE, LENIENT_VERSION},
    {1, 3, LENIENT_VERSION | LENIENT_ENCODING},
};

TEST_P(PictureLoad, ReadsEveryLayoutWithoutItsPadding) {
    const LayoutCase c = GetParam();
    const int bytes_per_line = plane_bytes(c.layout.bits) + 2; // a spare padding byte pair as well
    for (const HeaderBytes& bytes : HEADER_BYTES) {
        const int encoding = bytes.encoding;
        PcxHeader header = make_header(bytes.version, c.layout.bits, c.layout.planes, WIDTH, HEIGHT, bytes_per_line);
        header.encoding = bytes.encoding;
        // The window need not start at 0: only its size counts.
        pcx_set16(&header.x_min, 100);
        pcx_set16(&header.x_max, 100 + WIDTH - 1);
        pcx_set16(&header.y_min, -3);
        pcx_set16(&header.y_max, -3 + HEIGHT - 1);
        const Bytes file = hand_file(header, hand_lines(c.layout, WIDTH, HEIGHT, bytes_per_line));
        LoadReport report{};
        Picture* picture = picture_load_memory(file.data(), file.size(), -1, INT64_MAX, &report);
        ASSERT_NE(picture, nullptr) << "encoding " << encoding << ", problem " << status_text(report.problem);
        EXPECT_EQ(report.problem, Status::OK);
        EXPECT_EQ(report.leniency, bytes.leniency) << "version " << int(bytes.version) << ", encoding " << encoding;
        EXPECT_EQ(report.version, bytes.version);
        EXPECT_EQ(report.encoding, bytes.encoding);
        EXPECT_EQ(picture->width, WIDTH);
        EXPECT_EQ(picture->height, HEIGHT);
        EXPECT_EQ(picture->format, c.format);
        EXPECT_EQ(picture_bytes(picture), expected_pixels(c)) << "encoding " << encoding;
        EXPECT_EQ(picture->palette_size, c.format == PixelFormat::INDEXED ? 1 << (c.layout.bits * c.layout.planes) : 0);
        picture_free(picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PictureLoad, testing::ValuesIn(LAYOUTS), [](const auto& info) {
    return std::to_string(info.param.layout.bits) + "bits_" + std::to_string(info.param.layout.planes) + "planes";
});

struct LoadFailures : testing::Test {
    ScratchDir scratch;
    long long blocks_before = heap_blocks_in_use();
    void TearDown() override { EXPECT_EQ(heap_blocks_in_use(), blocks_before) << "a block was not freed"; }

    Status problem_of(const Bytes& file) {
        Status problem = Status::OK;
        Picture* picture = load_bytes(file, -1, &problem);
        EXPECT_EQ(picture, nullptr);
        picture_free(picture);
        return problem;
    }
};

Bytes good_file() {
    const PcxHeader header = make_header(5, 1, 4, WIDTH, HEIGHT, plane_bytes(1));
    return hand_file(header, hand_lines({1, 4}, WIDTH, HEIGHT, plane_bytes(1)));
}

TEST_F(LoadFailures, EveryCutOfTheFileFails) {
    const Bytes whole = good_file();
    for (size_t size = 0; size < whole.size(); ++size) {
        const Status problem = problem_of(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
        EXPECT_TRUE(problem == Status::NOT_PCX || problem == Status::CUT_SHORT)
            << size << " bytes: " << status_text(problem);
    }
}

// An 8-bit file cut inside its 256-colour trailer has whole pixels but not
// its colours: refused, not read in grey levels. Cut just before the
// marker it is a file without a trailer, which is read in grey levels.
TEST_F(LoadFailures, ACutInsideTheTrailerFails) {
    const PcxHeader header = make_header(5, 8, 1, WIDTH, HEIGHT, plane_bytes(8));
    const Bytes trailer = test_trailer();
    const Bytes whole = hand_file(header, hand_lines({8, 1}, WIDTH, HEIGHT, plane_bytes(8)), &trailer);
    const size_t data_end = whole.size() - PCX_TRAILER_SIZE;
    for (size_t size = data_end + 1; size < whole.size(); ++size) {
        EXPECT_EQ(problem_of(Bytes(whole.begin(), whole.begin() + static_cast<long>(size))), Status::CUT_SHORT)
            << size - data_end << " bytes of the trailer";
    }
    Picture* grey = load_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(data_end)));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->palette[3 * 200], 200);
    picture_free(grey);
}

TEST_F(LoadFailures, DamagedHeadersSayWhat) {
    struct Damage {
        const char* title;
        void (*apply)(PcxHeader*);
        Status problem;
    };
    const Damage damages[] = {
        {"manufacturer", [](PcxHeader* h) { h->manufacturer = 11; }, Status::NOT_PCX},
        {"3 bits a pixel", [](PcxHeader* h) { h->bits_per_pixel = 3; }, Status::UNKNOWN_LAYOUT},
        {"1 bit x 5 planes", [](PcxHeader* h) { h->plane_count = 5; }, Status::UNKNOWN_LAYOUT},
        {"no planes", [](PcxHeader* h) { h->plane_count = 0; }, Status::UNKNOWN_LAYOUT},
        {"x_max below x_min", [](PcxHeader* h) { pcx_set16(&h->x_max, -1); }, Status::BAD_GEOMETRY},
        {"lines shorter than the width", [](PcxHeader* h) { pcx_set16(&h->bytes_per_line, 1); }, Status::BAD_GEOMETRY},
        {"negative bytes per line", [](PcxHeader* h) { pcx_set16(&h->bytes_per_line, -2); }, Status::BAD_GEOMETRY},
    };
    for (const Damage& damage : damages) {
        Bytes file = good_file();
        PcxHeader header;
        std::memcpy(&header, file.data(), sizeof header);
        damage.apply(&header);
        std::memcpy(file.data(), &header, sizeof header);
        EXPECT_EQ(problem_of(file), damage.problem) << damage.title;
    }
}

// Each plane's line must hold the width at the layout's bits a pixel: a
// line one byte short (or, as in an 8-bit file of width 64 with 8 bytes a
// line, bytes counted as pixels) is refused before anything is read.
TEST_F(LoadFailures, LinesMustHoldTheWidthAtTheLayoutsBits) {
    struct Geometry {
        HandLayout layout;
        int bytes_per_line;
        bool fits;
    };
    constexpr int WIDE = 64;
    const Geometry geometries[] = {
        {{8, 1}, 8, false}, {{8, 1}, 63, false}, {{8, 1}, 64, true}, {{8, 3}, 63, false},
        {{8, 3}, 64, true}, {{4, 1}, 31, false}, {{4, 1}, 32, true}, {{2, 1}, 15, false},
        {{2, 1}, 16, true}, {{1, 4}, 7, false},  {{1, 4}, 8, true},
    };
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(std::to_string(g.layout.bits) + " bits x " + std::to_string(g.layout.planes) + ", " +
                     std::to_string(g.bytes_per_line) + " bytes a line");
        const PcxHeader header = make_header(5, g.layout.bits, g.layout.planes, WIDE, HEIGHT, g.bytes_per_line);
        const std::vector<Bytes> lines(HEIGHT, Bytes(static_cast<size_t>(g.bytes_per_line * g.layout.planes), 0x5A));
        Status problem = Status::OK;
        Picture* picture = load_bytes(hand_file(header, lines), -1, &problem);
        EXPECT_EQ(problem, g.fits ? Status::OK : Status::BAD_GEOMETRY);
        EXPECT_EQ(picture != nullptr, g.fits);
        picture_free(picture);
    }
}

// A layout no reader knows: the report names its bits and planes.
TEST_F(LoadFailures, UnknownLayoutIsNamed) {
    Bytes file = good_file();
    file[offsetof(PcxHeader, bits_per_pixel)] = 8;
    file[offsetof(PcxHeader, plane_count)] = 2;
    LoadReport report{};
    EXPECT_EQ(picture_load_memory(file.data(), file.size(), -1, INT64_MAX, &report), nullptr);
    EXPECT_EQ(report.problem, Status::UNKNOWN_LAYOUT);
    EXPECT_EQ(report.bits_per_pixel, 8);
    EXPECT_EQ(report.planes, 2);
}

// A header that promises 32768 x 32768 pixels (a gigabyte) in a file of a
// few bytes is refused before the picture is allocated.
TEST_F(LoadFailures, SmallFileClaimingAHugePictureIsRefusedUnread) {
    PcxHeader header = make_header(5, 1, 4, 1, 1, 1);
    pcx_set16(&header.x_min, -16384);
    pcx_set16(&header.x_max, 16383);
    pcx_set16(&header.y_min, -16384);
    pcx_set16(&header.y_max, 16383);
    pcx_set16(&header.bytes_per_line, 4096);
    Bytes file = header_bytes(header);
    file.insert(file.end(), {0xFF, 0x00, 0xFF, 0x00});
    EXPECT_EQ(problem_of(file), Status::CUT_SHORT);
}

TEST_F(LoadFailures, MissingFile) {
    Status problem = Status::OK;
    EXPECT_EQ(picture_load(scratch.file("none.pcx").c_str(), -1, &problem), nullptr);
    EXPECT_EQ(problem, Status::CANNOT_OPEN);
}

// DCX: a page table, then the pages; a page's trailer lies before the next page.
struct DcxPages : testing::Test {
    Bytes file;

    void SetUp() override {
        const Bytes trailer = test_trailer();
        const Bytes page_1 = hand_file(make_header(5, 8, 1, WIDTH, HEIGHT, plane_bytes(8)),
                                       hand_lines({8, 1}, WIDTH, HEIGHT, plane_bytes(8)), &trailer);
        const Bytes page_2 = good_file();
        // Magic, two offsets, the zero that ends them.
        const uint32_t words[4] = {DCX_MAGIC, 16, static_cast<uint32_t>(16 + page_1.size()), 0};
        for (const uint32_t word : words) {
            for (int byte = 0; byte < 4; ++byte) {
                file.push_back(static_cast<uint8_t>(word >> (8 * byte)));
            }
        }
        for (const Bytes* page : {&page_1, &page_2}) {
            for (const uint8_t byte : *page) {
                file.push_back(byte);
            }
        }
    }
};

TEST_F(DcxPages, CountsAndReadsEachPageWithItsOwnPalette) {
    int32_t pages = 0;
    ASSERT_EQ(dcx_page_count_memory(file.data(), file.size(), &pages), 1);
    EXPECT_EQ(pages, 2);
    Picture* first = load_bytes(file, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(picture_bytes(first), expected_pixels({{8, 1}, PixelFormat::INDEXED}));
    const Bytes trailer = test_trailer();
    EXPECT_EQ(0, std::memcmp(first->palette, trailer.data(), trailer.size())) << "the trailer before page 2";
    picture_free(first);
    Picture* second = load_bytes(file, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(picture_bytes(second), expected_pixels({{1, 4}, PixelFormat::INDEXED}));
    picture_free(second);
}

TEST_F(DcxPages, NoSuchPageAndNoDcxFile) {
    Status problem = Status::OK;
    EXPECT_EQ(load_bytes(file, 2, &problem), nullptr);
    EXPECT_EQ(problem, Status::NO_SUCH_PAGE);
    const Bytes plain = good_file();
    int32_t pages = 0;
    EXPECT_EQ(dcx_page_count_memory(plain.data(), plain.size(), &pages), 0);
    EXPECT_EQ(load_bytes(plain, 0, &problem), nullptr);
    EXPECT_EQ(problem, Status::NO_SUCH_PAGE);
}

} // namespace
