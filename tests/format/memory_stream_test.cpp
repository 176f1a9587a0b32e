// The DOS runtime's streams on memory: a reading one gives what a file of
// the same bytes gives, call for call; a writing one collects the bytes in a
// growing heap block and hands them over at the close.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "tests/support/test_files.h"

using namespace pcximg::dos;

namespace {

// More than two of the file layer's buffers, so the file refills and the
// memory block grows.
constexpr size_t BIG = 150000;

// Seeks, block reads and byte gets, each result noted in order.
std::vector<long long> read_script(FileStream* stream) {
    std::vector<long long> results;
    Bytes block(BIG);
    auto read = [&](size_t count) {
        const size_t got = file_read(block.data(), 1, count, stream);
        results.push_back(static_cast<long long>(got));
        results.push_back(got > 0 ? block[got - 1] : -1);
    };
    auto seek = [&](long long offset, int origin) { results.push_back(file_seek(stream, offset, origin)); };
    auto get = [&] { results.push_back(file_get_byte(stream)); };
    get();
    read(3);
    read(70000);
    get();
    seek(-769, FILE_SEEK_END);
    get();
    read(800);
    get();
    seek(5, FILE_SEEK_START);
    get();
    seek(BIG + 10, FILE_SEEK_START);
    get();
    read(4);
    seek(-1, FILE_SEEK_START);
    get();
    seek(-static_cast<long long>(BIG) - 1, FILE_SEEK_END);
    seek(40, FILE_SEEK_END);
    get();
    seek(0, FILE_SEEK_START);
    read(BIG);
    get();
    return results;
}

struct MemoryStream : testing::Test {
    long long blocks = heap_blocks_in_use();
    void TearDown() override {
        fault_reset();
        EXPECT_EQ(heap_blocks_in_use(), blocks);
    }
};

TEST_F(MemoryStream, ReadsSeeksAndEndsAsAFileOfTheSameBytes) {
    ScratchDir dir;
    const Bytes data = counting_bytes(BIG);
    write_bytes(dir.file("data.bin"), data);
    FileStream* file = file_open(dir.file("data.bin").c_str(), "rb");
    FileStream* memory = file_open_memory(data.data(), data.size());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(read_script(memory), read_script(file));
    EXPECT_EQ(file_close(memory), 0);
    EXPECT_EQ(file_close(file), 0);
}

TEST_F(MemoryStream, NoBytesReadAsAnEmptyFileAndAMissingBlockIsRefused) {
    FileStream* empty = file_open_memory(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(file_get_byte(empty), FILE_EOF);
    EXPECT_EQ(file_read(&byte, 1, 1, empty), 0u);
    EXPECT_EQ(file_seek(empty, 0, FILE_SEEK_END), 0);
    EXPECT_EQ(file_seek(empty, -1, FILE_SEEK_END), -1);
    EXPECT_EQ(file_close(empty), 0);
    EXPECT_EQ(file_open_memory(nullptr, 1), nullptr);
}

TEST_F(MemoryStream, OutputCollectsPutsAndWritesInOrderAcrossGrowth) {
    const Bytes data = counting_bytes(BIG);
    FileStream* out = file_open_memory_output();
    ASSERT_NE(out, nullptr);
    size_t i = 0;
    const size_t blocks_written[] = {3, 1000, 70000, 5};
    for (size_t round = 0; i < data.size(); ++round) {
        for (int k = 0; k < 11 && i < data.size(); ++k, ++i) {
            ASSERT_EQ(file_put_byte(out, data[i]), data[i]);
        }
        const size_t block = std::min(blocks_written[round % 4], data.size() - i);
        ASSERT_EQ(file_write(&data[i], 1, block, out), block);
        i += block;
    }
    EXPECT_EQ(file_seek(out, 0, FILE_SEEK_START), -1) << "a memory output cannot seek";
    size_t size = 0;
    uint8_t* bytes = file_close_memory_output(out, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + size), data);
    heap_free(bytes);

    // Nothing written is an empty block, still the caller's to free.
    FileStream* nothing = file_open_memory_output();
    ASSERT_NE(nothing, nullptr);
    bytes = file_close_memory_output(nothing, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    heap_free(bytes);
}

// A growth the heap refuses is a write error: it stays, and the close gives
// nothing; file_close drops the bytes. Either way no block is left.
TEST_F(MemoryStream, AFailedGrowthFailsTheStreamAndEveryCloseFreesIt) {
    const Bytes data = counting_bytes(BIG);
    FileStream* out = file_open_memory_output();
    ASSERT_NE(out, nullptr);
    fault_arm(FAULT_HEAP_ALLOC, 1);
    EXPECT_LT(file_write(data.data(), 1, data.size(), out), data.size());
    EXPECT_TRUE(fault_fired(FAULT_HEAP_ALLOC));
    EXPECT_EQ(file_put_byte(out, 1), FILE_EOF);
    size_t size = 7;
    EXPECT_EQ(file_close_memory_output(out, &size), nullptr);
    EXPECT_EQ(size, 7u);

    FileStream* dropped = file_open_memory_output();
    ASSERT_NE(dropped, nullptr);
    ASSERT_EQ(file_write(data.data(), 1, data.size(), dropped), data.size());
    EXPECT_EQ(file_close(dropped), 0);

    FileStream* closing = file_open_memory_output();
    ASSERT_NE(closing, nullptr);
    fault_arm(FAULT_FILE_CLOSE, 1);
    EXPECT_EQ(file_close_memory_output(closing, &size), nullptr);

    FileStream* reading = file_open_memory(data.data(), data.size());
    EXPECT_EQ(file_close_memory_output(reading, &size), nullptr) << "only a memory output hands bytes over";
}

} // namespace
