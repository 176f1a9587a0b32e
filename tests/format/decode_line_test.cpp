// decode_line: the item rules, line ends, short files, and the stream's
// buffer boundary (the decoder reads the buffer directly while it can).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dos/dos_heap.h"
#include "pcximg/image_file.h"
#include "tests/format/codec_fixtures.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;
constexpr size_t GUARD = 32;
constexpr size_t STREAM_BUFFER = 64 * 1024; // the runtime's buffer: the first refill holds file bytes 0-65535

Bytes file_with_data(const Bytes& data) {
    Bytes file = header_bytes(make_header(5, 8, 1, 8, 1, 8));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

struct DecodeLine : testing::Test {
    ScratchDir dir;
    ImageFile* image = nullptr;
    long long blocks = heap_blocks_in_use();

    void open_data(const Bytes& data) {
        image = open_image_bytes(dir, file_with_data(data));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(read_header(image), 1);
    }
    // Decodes into a guarded buffer; the bytes past what was decoded must stay untouched.
    int decode(int32_t length, Bytes* decoded) {
        Bytes buffer(static_cast<size_t>(std::max(length, 0)) + GUARD, UNTOUCHED);
        const int result = decode_line(image, buffer.data(), length);
        for (size_t i = buffer.size() - GUARD; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], UNTOUCHED) << "written past the line at " << i;
        }
        buffer.resize(buffer.size() - GUARD);
        *decoded = buffer;
        return result;
    }
    void TearDown() override {
        if (image != nullptr) {
            EXPECT_EQ(image_close(image), 1);
        }
        EXPECT_EQ(heap_blocks_in_use(), blocks);
    }
};

TEST_F(DecodeLine, OneLineByTheItemRules) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t length;
        int result;
        Bytes line;      // the whole buffer afterwards; UNTOUCHED where nothing was decoded
        int next_byte;   // what the stream gives after the call
    };
    const uint8_t U = UNTOUCHED;
    const Case cases[] = {
        {"length 0 reads nothing", {0x01}, 0, 1, {}, 0x01},
        {"negative length reads nothing", {0x01}, -5, 1, {}, 0x01},
        {"two runs", {0xC8, 0x11, 0xC5, 0x22, 0x33}, 10, 1,
         {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22}, 0x33},
        {"count-0 pair inside the line", {0x01, 0xC0, 0x55, 0xC3, 0x07, 0x09}, 4, 1, {0x01, 0x07, 0x07, 0x07}, 0x09},
        {"count-0 pair after the line belongs to the next", {0x01, 0xC0, 0x55}, 1, 1, {0x01}, 0xC0},
        {"run past the end is cut and dropped", {0xC5, 0x09, 0x42}, 3, 1, {0x09, 0x09, 0x09}, 0x42},
        {"run of 63", {0xFF, 0xAA, 0x01}, 63, 1, Bytes(63, 0xAA), 0x01},
        {"single high byte as a pair", {0xC1, 0xC0, 0xBF, 0xC1, 0xFF}, 3, 1, {0xC0, 0xBF, 0xFF}, FILE_EOF},
        {"literals up to BFh", {0x00, 0x3F, 0x80, 0xBF}, 4, 1, {0x00, 0x3F, 0x80, 0xBF}, FILE_EOF},
        {"file ends after a count byte", {0x01, 0xC3}, 4, 0, {0x01, U, U, U}, FILE_EOF},
        {"file ends inside the line", {0x01, 0x02}, 4, 0, {0x01, 0x02, U, U}, FILE_EOF},
        {"file ends after count-0 pairs", {0xC0, 0x00, 0xC0, 0x00}, 1, 0, {U}, FILE_EOF},
        {"no data at all", {}, 1, 0, {U}, FILE_EOF},
        {"long literal stretch then a run", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xC2, 0x0C, 0x0D}, 13, 1,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12}, 0x0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_data(c.data);
        Bytes line;
        EXPECT_EQ(decode(c.length, &line), c.result);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(file_get_byte(image->stream), c.next_byte);
        EXPECT_EQ(image_close(image), 1);
        image = nullptr;
    }
}

TEST_F(DecodeLine, EachLineStartsWhereThePreviousEnded) {
    // Line 1 ends inside a run, whose rest must not leak into line 2.
    open_data({0xC8, 0x11, 0xC5, 0x22, 0x03, 0xC9, 0x44, 0x05, 0xC0, 0x07, 0x06});
    Bytes line;
    ASSERT_EQ(decode(10, &line), 1);
    ASSERT_EQ(decode(1, &line), 1);
    EXPECT_EQ(line, Bytes{0x03});
    ASSERT_EQ(decode(2, &line), 1);
    EXPECT_EQ(line, (Bytes{0x44, 0x44}));
    ASSERT_EQ(decode(2, &line), 1);
    EXPECT_EQ(line, (Bytes{0x05, 0x06}));
    EXPECT_EQ(decode(1, &line), 0);
}

TEST_F(DecodeLine, ItemsSplitByTheStreamBufferBoundary) {
    const size_t first_buffer_data = STREAM_BUFFER - PCX_HEADER_SIZE;
    struct Case {
        const char* name;
        Bytes tail;      // the bytes from the last one of the first buffer on
        int32_t tail_length;
        int result;
        Bytes tail_line;
    };
    const Case cases[] = {
        {"count byte last, value first of the refill", {0xC5, 0x77, 0x02}, 6, 1, {0x77, 0x77, 0x77, 0x77, 0x77, 0x02}},
        {"literal last", {0x05, 0xC2, 0x78}, 3, 1, {0x05, 0x78, 0x78}},
        {"file ends after the count byte at the boundary", {0xC5}, 5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(first_buffer_data - 1 + c.tail.size(), 0x01);
        std::copy(c.tail.begin(), c.tail.end(), data.end() - static_cast<long>(c.tail.size()));
        open_data(data);
        const int32_t length = static_cast<int32_t>(first_buffer_data - 1) + c.tail_length;
        Bytes line;
        EXPECT_EQ(decode(length, &line), c.result);
        if (c.result == 1) {
            Bytes expected(first_buffer_data - 1 + c.tail_line.size(), 0x01);
            std::copy(c.tail_line.begin(), c.tail_line.end(), expected.end() - static_cast<long>(c.tail_line.size()));
            EXPECT_EQ(line, expected);
        }
        EXPECT_EQ(image_close(image), 1);
        image = nullptr;
    }
}

// Random item streams (literals, pairs of every count including 0) cut into
// lines of changing length agree with the plain decoder line by line, across
// several buffer refills, up to the short last line.
TEST_F(DecodeLine, AgreesWithThePlainDecoderOnRandomItemStreams) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Bytes data;
        while (data.size() < 3 * STREAM_BUFFER + 1000) {
            const uint32_t pick = random() % 8;
            if (pick < 5) {
                data.push_back(static_cast<uint8_t>(random() % PCX_RUN_FLAG));
            } else {
                data.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | (random() % 64)));
                data.push_back(static_cast<uint8_t>(random()));
            }
        }
        open_data(data);
        size_t position = 0;
        for (int line_number = 0;; ++line_number) {
            const int32_t length = static_cast<int32_t>(1 + (random() % (seed * 700)));
            Bytes expected;
            const int expected_result = reference_decode(data, &position, length, &expected, UNTOUCHED);
            Bytes line;
            ASSERT_EQ(decode(length, &line), expected_result) << "line " << line_number;
            ASSERT_EQ(line, expected) << "line " << line_number;
            if (expected_result == 0) {
                break;
            }
        }
        EXPECT_EQ(image_close(image), 1);
        image = nullptr;
    }
}

} // namespace
