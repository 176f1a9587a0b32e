// encode_line and emit_run: the exact items written, and the round trip
// through decode_line for lines as images hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/image_file.h"
#include "tests/format/codec_fixtures.h"
#include "tests/format/codec_paths.h"
#include "tests/support/reference_rle.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

Bytes repeat(uint8_t value, size_t count) { return Bytes(count, value); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes emitted(int value, int count) {
    ScratchDir dir;
    const std::string path = dir.file("run.bin");
    FileStream* stream = file_open(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    EXPECT_EQ(emit_run(value, count, stream), 1);
    EXPECT_EQ(file_close(stream), 0);
    return read_bytes(path);
}

TEST(EmitRun, LiteralOnlyForASingleByteBelowC0h) {
    struct Case {
        int value;
        int count;
        Bytes items;
    };
    const Case cases[] = {
        {0x07, 1, {0x07}},       {0x00, 1, {0x00}},       {0xBF, 1, {0xBF}},        {0xC0, 1, {0xC1, 0xC0}},
        {0xFF, 1, {0xC1, 0xFF}}, {0x07, 2, {0xC2, 0x07}}, {0x00, 63, {0xFF, 0x00}}, {0xC5, 4, {0xC4, 0xC5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emitted(c.value, c.count), c.items) << c.value << " x " << c.count;
    }
}

struct EncodeLine : OnCodecPath {};

TEST_P(EncodeLine, WritesTheItemsOfTheWritersRules) {
    struct Case {
        const char* name;
        Bytes line;
        Bytes items;
    };
    const Case cases[] = {
        {"one low byte", {0x3F}, {0x3F}},
        {"one byte C0h", {0xC0}, {0xC1, 0xC0}},
        {"one byte C5h", {0xC5}, {0xC1, 0xC5}},
        {"four equal", repeat(0x07, 4), {0xC4, 0x07}},
        {"two equal", {0x09, 0x09}, {0xC2, 0x09}},
        {"62 equal", repeat(0x00, 62), {0xFE, 0x00}},
        {"63 equal", repeat(0xAA, 63), {0xFF, 0xAA}},
        {"64 equal", repeat(0x00, 64), {0xFF, 0x00, 0x00}},
        {"64 equal high", repeat(0xD0, 64), {0xFF, 0xD0, 0xC1, 0xD0}},
        {"126 equal", repeat(0x00, 126), {0xFF, 0x00, 0xFF, 0x00}},
        {"127 equal", repeat(0x11, 127), {0xFF, 0x11, 0xFF, 0x11, 0x11}},
        {"alternating", {0x01, 0x02, 0x01, 0x02}, {0x01, 0x02, 0x01, 0x02}},
        {"high singles", {0xE0, 0xE1}, {0xC1, 0xE0, 0xC1, 0xE1}},
        {"run then literal", {0x00, 0x00, 0x01}, {0xC2, 0x00, 0x01}},
        {"literal, 63-run, literal", join({{0x05}, repeat(0x06, 63), {0x05}}), {0x05, 0xFF, 0x06, 0x05}},
        {"320 zeros", repeat(0x00, 320), {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xC5, 0x00}},
        {"FFh bytes", {0xFF, 0xFF, 0xFF}, {0xC3, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_lines({c.line}), c.items) << c.name;
    }
}

TEST_P(EncodeLine, RunsCrossPlanesButNeverLines) {
    // Four planes of 80 bytes: plane 0 ends with ten zeros after a 33h, plane 1
    // starts with five zeros and then 44h: one run of fifteen.
    Bytes line(4 * 80);
    for (size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<uint8_t>(1 + i % 50);
    }
    line[69] = 0x33;
    std::fill(line.begin() + 70, line.begin() + 85, 0x00);
    line[85] = 0x44;
    const Bytes items = encode_lines({line});
    const Bytes run = {0x33, 0xCF, 0x00, 0x44};
    EXPECT_NE(std::search(items.begin(), items.end(), run.begin(), run.end()), items.end());

    // Two lines of zeros: each has its own items.
    const Bytes one = encode_lines({repeat(0x00, 320)});
    EXPECT_EQ(encode_lines({repeat(0x00, 320), repeat(0x00, 320)}), join({one, one}));
    // 63 + 1 split over two lines stays two items of their own lines.
    EXPECT_EQ(encode_lines({repeat(0x00, 62), repeat(0x00, 2)}), (Bytes{0xFE, 0x00, 0xC2, 0x00}));
}

// The item sequence the writer's rules fix: no count-0 pair, a pair of one
// only for a high value, and equal values in consecutive items only after a
// full run of 63.
void expect_writer_items(const Bytes& items) {
    size_t i = 0;
    int previous_value = -1;
    int previous_count = 0;
    while (i < items.size()) {
        int value;
        int count;
        if (items[i] < PCX_RUN_FLAG) {
            value = items[i];
            count = 1;
            i += 1;
        } else {
            ASSERT_LT(i + 1, items.size()) << "count byte without value at " << i;
            count = items[i] & PCX_COUNT_MASK;
            value = items[i + 1];
            ASSERT_NE(count, 0) << "count-0 pair at " << i;
            ASSERT_TRUE(count > 1 || value >= PCX_RUN_FLAG) << "pair of one for a low value at " << i;
            i += 2;
        }
        if (value == previous_value) {
            ASSERT_EQ(previous_count, PCX_MAX_RUN) << "run split short before " << i;
        }
        previous_value = value;
        previous_count = count;
    }
}

TEST_P(EncodeLine, RoundTripsLinesAsImagesHoldThem) {
    std::vector<Bytes> lines;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        const size_t length = 1 + seed * 37 % 900;
        lines.push_back(random_line(seed, length));
        lines.push_back(photo_line(seed, length));
        lines.push_back(run_line(seed, length, 1 + static_cast<int>(seed * 13 % 200)));
    }
    Bytes high(500);
    for (size_t i = 0; i < high.size(); ++i) {
        high[i] = static_cast<uint8_t>(0xC0 | (i / 3 % 64)); // count-byte values in runs of three
    }
    lines.push_back(high);
    lines.push_back(repeat(0xC0, 200));
    lines.push_back(repeat(0xFF, 1));
    lines.push_back(run_line(99, 90000, 300)); // a many-plane line longer than 16 bits count
    lines.push_back(random_line(98, 200000));  // crosses the output buffer

    for (size_t n = 0; n < lines.size(); ++n) {
        SCOPED_TRACE(n);
        const Bytes items = encode_lines({lines[n]});
        expect_writer_items(items);
        size_t position = 0;
        Bytes decoded;
        ASSERT_EQ(reference_decode(items, &position, static_cast<int32_t>(lines[n].size()), &decoded), 1);
        EXPECT_EQ(position, items.size());
        EXPECT_EQ(decoded, lines[n]);
    }

    // All lines in one file, read back through the library's decoder.
    Bytes file = header_bytes(make_header(5, 8, 1, 8, 1, 8));
    const Bytes all = encode_lines(lines);
    file.insert(file.end(), all.begin(), all.end());
    const long long blocks = heap_blocks_in_use();
    ImageFile* image = open_image_bytes(file);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(read_header(image), 1);
    for (size_t n = 0; n < lines.size(); ++n) {
        Bytes decoded(lines[n].size());
        ASSERT_EQ(decode_line(image, decoded.data(), static_cast<int32_t>(decoded.size())), 1) << n;
        ASSERT_EQ(decoded, lines[n]) << n;
    }
    EXPECT_EQ(file_get_byte(image->stream), FILE_EOF);
    EXPECT_EQ(image_close(image), 1);
    EXPECT_EQ(heap_blocks_in_use(), blocks);
}

TEST_P(EncodeLine, AnEmptyLineWritesNothing) { EXPECT_EQ(encode_lines({Bytes{}}), Bytes{}); }

// Lines made to meet the window encoders' edges: stretches of every length
// up to beyond two runs, starting at every offset of a 64-byte window and
// crossing into the next, high bytes alone and in stretches, long
// stretches of single bytes, and lines of lengths around the windows and
// the padded last bytes; some of them written behind a prefix that leaves
// the output buffer nearly full. Each gives the items of the independent
// reference encoder, byte for byte.
TEST_P(EncodeLine, AgreesWithTheReferenceEncoderAtTheWindowEdges) {
    std::vector<Bytes> lines;
    for (uint32_t seed = 0; seed < 60; ++seed) {
        std::mt19937 random(seed);
        const size_t length = 1 + random() % (seed < 30 ? 300 : 3000);
        Bytes line;
        while (line.size() < length) {
            const uint32_t shape = random() % 4;
            const size_t stretch = shape == 0 ? 1 + random() % 130 : shape == 1 ? 1 + random() % 4 : 1;
            const uint8_t value =
                shape == 3 ? static_cast<uint8_t>(PCX_RUN_FLAG | random()) : static_cast<uint8_t>(random());
            line.insert(line.end(), std::min(stretch, length - line.size()), value);
        }
        lines.push_back(line);
    }
    for (size_t length = 120; length <= 200; ++length) {
        lines.push_back(repeat(0x00, length));
        lines.push_back(join({random_line(static_cast<uint32_t>(length), length - 70), repeat(0xC7, 70)}));
    }
    Bytes expected;
    for (const Bytes& line : lines) {
        reference_encode_line(line, &expected);
    }
    EXPECT_EQ(encode_lines(lines), expected);
    const Bytes prefix = random_line(1, 65536 - 150);
    for (size_t n = 0; n < lines.size(); n += 7) {
        SCOPED_TRACE(n);
        Bytes items;
        reference_encode_line(prefix, &items);
        reference_encode_line(lines[n], &items);
        EXPECT_EQ(encode_lines({prefix, lines[n]}), items);
    }
}

// A put-byte fault armed for put k fails the line exactly when the line
// makes k puts or more: the windows never write past what the byte
// operations could put before the armed one.
TEST_P(EncodeLine, AFailingPutFailsTheLineThatMakesIt) {
    ScratchDir dir;
    const std::string path = dir.file("line.bin");
    const Bytes line = join({photo_line(3, 900), run_line(4, 900, 90), random_line(5, 900)});
    const size_t puts = encode_lines({line}).size();
    for (size_t k = 1; k <= puts + 1; k += k < 300 ? 1 : 11) {
        SCOPED_TRACE(k);
        FileStream* stream = file_open(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        fault_arm(FAULT_FILE_PUT_BYTE, static_cast<long long>(k));
        EXPECT_EQ(encode_line(line.data(), static_cast<int32_t>(line.size()), stream), k > puts ? 1 : 0);
        EXPECT_EQ(fault_fired(FAULT_FILE_PUT_BYTE), k <= puts);
        fault_reset();
        file_close(stream);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, EncodeLine, EVERY_CODEC_PATH, codec_path_test_name);

} // namespace
