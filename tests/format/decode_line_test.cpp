// decode_line: the item rules, line ends, short inputs, and the file stream's
// buffer boundary (the decoder reads the buffer directly while it can). The
// bytes come from memory, and from a file where its refills matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/format/image_file.h"
#include "tests/format/codec_fixtures.h"
#include "tests/format/codec_paths.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;
constexpr size_t GUARD = 32;
constexpr size_t STREAM_BUFFER = 64 * 1024; // the runtime's buffer: the first refill holds file bytes 0-65535
constexpr size_t DECODE_BLOCK_BYTES = 64;   // the block decoders take this many input bytes at a time

Bytes file_with_data(const Bytes& data) {
    Bytes file = header_bytes(make_header(5, 8, 1, 8, 1, 8));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Where the decoded bytes come from: memory, or a file read through the
// stream's buffer and its refills.
enum Source { IN_MEMORY, IN_FILE };

struct DecodeLine : OnCodecPath {
    ScratchDir dir;
    Bytes file;
    ImageFile* image = nullptr;
    long long blocks = heap_blocks_in_use();

    void open_data(const Bytes& data, Source source = IN_MEMORY) {
        file = file_with_data(data);
        image = source == IN_MEMORY ? open_image_bytes(file) : open_image_file(dir, file);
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
    // Decodes lines of the lengths `next_length` gives, each against the
    // plain decoder on `data` (the bytes the stream gives), up to the line
    // that fails.
    template <class NextLength>
    void decode_as_the_plain_decoder(const Bytes& data, NextLength next_length) {
        size_t position = 0;
        for (int line_number = 0;; ++line_number) {
            const int32_t length = next_length();
            Bytes expected;
            const int expected_result = reference_decode(data, &position, length, &expected, UNTOUCHED);
            Bytes line;
            ASSERT_EQ(decode(length, &line), expected_result) << "line " << line_number;
            ASSERT_EQ(line, expected) << "line " << line_number;
            if (expected_result == 0) {
                return;
            }
        }
    }
    void TearDown() override {
        if (image != nullptr) {
            EXPECT_EQ(image_close(image), 1);
        }
        EXPECT_EQ(heap_blocks_in_use(), blocks);
        OnCodecPath::TearDown();
    }
};

TEST_P(DecodeLine, OneLineByTheItemRules) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t length;
        int result;
        Bytes line;    // the whole buffer afterwards; UNTOUCHED where nothing was decoded
        int next_byte; // what the stream gives after the call
    };
    const uint8_t U = UNTOUCHED;
    const Case cases[] = {
        {"length 0 reads nothing", {0x01}, 0, 1, {}, 0x01},
        {"negative length reads nothing", {0x01}, -5, 1, {}, 0x01},
        {"two runs",
         {0xC8, 0x11, 0xC5, 0x22, 0x33},
         10,
         1,
         {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22},
         0x33},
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
        {"long literal stretch then a run",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xC2, 0x0C, 0x0D},
         13,
         1,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12},
         0x0D},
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

TEST_P(DecodeLine, EachLineStartsWhereThePreviousEnded) {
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

TEST_P(DecodeLine, ItemsSplitByTheStreamBufferBoundary) {
    const size_t first_buffer_data = STREAM_BUFFER - PCX_HEADER_SIZE;
    struct Case {
        const char* name;
        Bytes tail; // the bytes from the last one of the first buffer on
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
        open_data(data, IN_FILE);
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
TEST_P(DecodeLine, AgreesWithThePlainDecoderOnRandomItemStreams) {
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
        const std::mt19937 lengths_start = random;
        for (Source source : {IN_MEMORY, IN_FILE}) {
            SCOPED_TRACE(source == IN_MEMORY ? "in memory" : "in a file");
            random = lengths_start;
            open_data(data, source);
            decode_as_the_plain_decoder(data, [&] { return static_cast<int32_t>(1 + (random() % (seed * 700))); });
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(image_close(image), 1);
            image = nullptr;
        }
    }
}

// A line that ends where the items of a 64-byte block end but for count-0
// pairs: they belong to the next line, whose first takes they are. The
// items before them are literals, literals and a run, or runs only, whose
// bytes reach well beyond the block's 64.
TEST_P(DecodeLine, CountZeroPairsBehindTheLinesLastByteAreLeftForTheNext) {
    struct Items {
        const char* name;
        int run;       // the count of the runs, 0 for none
        bool all_runs; // every item a run, else literals with a run last
    };
    const Items kinds[] = {
        {"literals", 0, false}, {"a run last", 5, false}, {"runs of 4", 4, true}, {"runs of 40", 40, true}};
    for (const Items& kind : kinds) {
        for (int items = 2; items < 62; ++items) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << items << " bytes of items");
            Bytes data(static_cast<size_t>(items), 0x11);
            Bytes expected = data;
            if (kind.all_runs) {
                data.clear();
                expected.clear();
                for (int pair = 0; pair < items / 2; ++pair) {
                    const uint8_t value = static_cast<uint8_t>(0x20 + pair);
                    data.insert(data.end(), {static_cast<uint8_t>(PCX_RUN_FLAG | kind.run), value});
                    expected.insert(expected.end(), static_cast<size_t>(kind.run), value);
                }
            } else if (kind.run > 0) {
                data.back() = 0x22;
                data[data.size() - 2] = static_cast<uint8_t>(PCX_RUN_FLAG | kind.run);
                expected.resize(expected.size() - 2);
                expected.insert(expected.end(), static_cast<size_t>(kind.run), 0x22);
            }
            data.insert(data.end(), {PCX_RUN_FLAG, 0x55, PCX_RUN_FLAG, 0x66});
            data.resize(4 * DECODE_BLOCK_BYTES, 0x01);
            open_data(data);
            Bytes line;
            EXPECT_EQ(decode(static_cast<int32_t>(expected.size()), &line), 1);
            EXPECT_EQ(line, expected);
            EXPECT_EQ(file_get_byte(image->stream), PCX_RUN_FLAG);
            EXPECT_EQ(image_close(image), 1);
            image = nullptr;
        }
    }
}

// An item stream made to meet the block decoders' edges, in the mix the
// seed picks: literal stretches up to beyond a block, runs of every count
// (short ones that a group of tokens holds, long ones stored on their
// own), high bytes as pairs of one, and count-0 pairs; pairs fall at every
// offset of a 64-byte block, their value byte often the next block's first.
Bytes edge_item_stream(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    const uint32_t weights[3][5] = {{6, 1, 1, 1, 1}, {2, 6, 1, 3, 1}, {1, 2, 6, 1, 1}};
    const uint32_t* weight = weights[seed % 3];
    const uint32_t total = weight[0] + weight[1] + weight[2] + weight[3] + weight[4];
    Bytes data;
    while (data.size() < size) {
        uint32_t pick = random() % total;
        int kind = 0;
        while (pick >= weight[kind]) {
            pick -= weight[kind++];
        }
        switch (kind) {
        case 0:
            for (uint32_t n = 1 + random() % 80; n > 0; --n) {
                data.push_back(static_cast<uint8_t>(random() % PCX_RUN_FLAG));
            }
            break;
        case 1: data.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | (1 + random() % 4))); break;
        case 2: data.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | (5 + random() % 59))); break;
        case 3: data.push_back(PCX_RUN_FLAG | 1); break;
        default: data.push_back(PCX_RUN_FLAG); break;
        }
        if (kind > 0) {
            data.push_back(static_cast<uint8_t>(kind == 3 ? PCX_RUN_FLAG | random() : random()));
        }
    }
    return data;
}

// Lines of lengths around the block and the scratch chunk of 4096 bytes,
// ending inside runs and inside literal stretches, across buffer refills:
// every line as the plain decoder gives it, up to the short last one.
TEST_P(DecodeLine, AgreesWithThePlainDecoderAtTheBlockDecodersEdges) {
    const int32_t lengths[] = {1, 2, 63, 64, 65, 127, 128, 129, 191, 640, 4095, 4096, 4097, 8193, 12000};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes data = edge_item_stream(seed, 2 * STREAM_BUFFER + 3000);
        for (Source source : {IN_MEMORY, IN_FILE}) {
            SCOPED_TRACE(source == IN_MEMORY ? "in memory" : "in a file");
            open_data(data, source);
            std::mt19937 random(seed);
            decode_as_the_plain_decoder(
                data, [&] { return lengths[random() % std::size(lengths)] + static_cast<int32_t>(random() % 3); });
            if (HasFatalFailure()) {
                return;
            }
            EXPECT_EQ(image_close(image), 1);
            image = nullptr;
        }
    }
}

// Literal stretches of one to four blocks between short items: whole
// blocks of literals, which some paths store straight into the line, meet
// blocks of items, which they decode in a scratch chunk, at every offset,
// with lines ending inside both and a get-byte fault armed in either.
Bytes literal_block_stream(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        for (uint32_t n = 1 + random() % (4 * DECODE_BLOCK_BYTES); n > 0; --n) {
            data.push_back(static_cast<uint8_t>(random() % PCX_RUN_FLAG));
        }
        for (uint32_t n = random() % 4; n > 0; --n) {
            data.push_back(static_cast<uint8_t>(PCX_RUN_FLAG | random() % 8));
            data.push_back(static_cast<uint8_t>(random()));
        }
    }
    return data;
}

TEST_P(DecodeLine, LiteralBlocksMeetItemBlocks) {
    const int32_t lengths[] = {1, 63, 64, 65, 129, 640, 4097};
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes data = literal_block_stream(seed, STREAM_BUFFER + 3000);
        open_data(data);
        std::mt19937 random(seed);
        decode_as_the_plain_decoder(
            data, [&] { return lengths[random() % std::size(lengths)] + static_cast<int32_t>(random() % 3); });
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(image_close(image), 1);
        image = nullptr;
    }
    const Bytes data = literal_block_stream(4, 2000);
    for (size_t k = 1; k <= data.size() + 1; k += 7) {
        SCOPED_TRACE(k);
        open_data(data);
        fault_arm(FAULT_FILE_GET_BYTE, static_cast<long long>(k));
        const Bytes available(data.begin(), data.begin() + static_cast<long>(std::min(k - 1, data.size())));
        decode_as_the_plain_decoder(available, [] { return 700; });
        if (HasFatalFailure()) {
            return;
        }
        fault_reset();
        EXPECT_EQ(image_close(image), 1);
        image = nullptr;
    }
}

// A get-byte fault armed for take k, anywhere in a stream of long lines,
// fails the line that makes that take as if the file ended before it: the
// bytes before it decoded, nothing behind them touched.
TEST_P(DecodeLine, AFailingTakeStopsTheLineExactlyThere) {
    const Bytes data = edge_item_stream(7, 3000);
    const int32_t length = 700;
    for (size_t k = 1; k <= data.size() + 1; k += k < 400 ? 1 : 13) {
        SCOPED_TRACE(k);
        open_data(data);
        fault_arm(FAULT_FILE_GET_BYTE, static_cast<long long>(k));
        const Bytes available(data.begin(), data.begin() + static_cast<long>(std::min(k - 1, data.size())));
        decode_as_the_plain_decoder(available, [&] { return length; });
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(fault_fired(FAULT_FILE_GET_BYTE), k <= data.size());
        fault_reset();
        EXPECT_EQ(image_close(image), 1);
        image = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DecodeLine, EVERY_CODEC_PATH, codec_path_test_name);

} // namespace
