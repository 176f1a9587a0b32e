// Every allocation and every file operation of the read and write paths
// failed in turn: each failure gives a 0 result at the step that met it,
// and nothing is left allocated.
#include <gtest/gtest.h>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/image_file.h"
#include "tests/format/codec_fixtures.h"
#include "tests/support/full_disk.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int WIDTH = 10;
constexpr int HEIGHT = 4;

std::vector<Bytes> picture_lines() {
    std::vector<Bytes> lines;
    for (int y = 0; y < HEIGHT; ++y) {
        lines.push_back(y % 2 == 0 ? run_line(static_cast<uint32_t>(y), WIDTH, 4)
                                   : random_line(static_cast<uint32_t>(y), WIDTH));
    }
    return lines;
}

Bytes picture_file() {
    Bytes file = header_bytes(make_header(5, 8, 1, WIDTH, HEIGHT, WIDTH));
    const Bytes data = encode_lines(picture_lines());
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(PCX_TRAILER_MARKER);
    for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; ++i) {
        file.push_back(static_cast<uint8_t>(i));
    }
    return file;
}

// The display path's use of the reader on an opened image (null: the open
// failed), which it closes; true when every step succeeded and the picture
// came out right. Checks the palette fields on a failed load.
bool read_picture(ImageFile* image) {
    if (image == nullptr) {
        return false;
    }
    bool ok = read_header(image) == 1;
    if (ok) {
        ok = read_vga_palette(image) == 1;
        if (!ok) {
            EXPECT_EQ(image->palette, image->header.header_palette);
            EXPECT_EQ(image->has_vga_palette, 0);
        } else {
            EXPECT_EQ(image->has_vga_palette, 1);
        }
    }
    ok = ok && file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START) == 0;
    Bytes line(ok ? static_cast<size_t>(pcx_line_length(&image->header)) : 0);
    const std::vector<Bytes> expected = picture_lines();
    for (int y = 0; ok && y < HEIGHT; ++y) {
        ok = decode_line(image, line.data(), static_cast<int32_t>(line.size())) == 1;
        if (ok) {
            EXPECT_EQ(line, expected[static_cast<size_t>(y)]) << "line " << y;
        }
    }
    const bool closed = image_close(image) == 1;
    return ok && closed;
}

// The capture path's use of the writer on a writing stream: header, encoded lines.
bool write_lines(FileStream* stream) {
    const PcxHeader header = make_header(5, 8, 1, WIDTH, HEIGHT, WIDTH);
    bool ok = file_write(&header, PCX_HEADER_SIZE, 1, stream) == 1;
    for (const Bytes& line : picture_lines()) {
        ok = ok && encode_line(line.data(), WIDTH, stream) == 1;
    }
    return ok;
}

// The same into a file, closed.
bool write_picture(const std::string& path) {
    ImageFile* image = image_open(path.c_str(), 1);
    if (image == nullptr) {
        return false;
    }
    const bool ok = write_lines(image->stream);
    const bool closed = image_close(image) == 1;
    return ok && closed;
}

// The same into memory; *written gets the bytes on success.
bool write_to_memory(Bytes* written) {
    FileStream* stream = file_open_memory_output();
    if (stream == nullptr) {
        return false;
    }
    const bool ok = write_lines(stream);
    size_t size = 0;
    uint8_t* bytes = file_close_memory_output(stream, &size);
    if (bytes != nullptr && ok) {
        written->assign(bytes, bytes + size);
    }
    heap_free(bytes);
    return ok && bytes != nullptr;
}

struct FaultSweep : testing::Test {
    ScratchDir dir;
    void TearDown() override { fault_reset(); }

    // Fails the 1st, 2nd, ... call of `kind` until a run no longer reaches
    // the armed call; every run that met its failure must report failure.
    template <typename Run>
    void sweep(FaultKind kind, Run run) {
        SCOPED_TRACE(fault_kind_name(kind));
        const long long blocks = heap_blocks_in_use();
        for (long long n = 1;; ++n) {
            fault_reset();
            fault_arm(kind, n);
            const bool ok = run();
            const bool fired = fault_fired(kind);
            EXPECT_EQ(heap_blocks_in_use(), blocks) << "call " << n;
            if (!fired) {
                EXPECT_TRUE(ok) << "call " << n << ": failed without a fault";
                EXPECT_GT(n, 1) << "the path never makes this call";
                return;
            }
            EXPECT_FALSE(ok) << "call " << n << " failed but the path reported success";
            ASSERT_LT(n, 100000);
        }
    }
};

TEST_F(FaultSweep, ReadPathReportsEveryFailure) {
    const std::string path = dir.file("picture.pcx");
    write_bytes(path, picture_file());
    ASSERT_TRUE(read_picture(image_open(path.c_str(), 0)));
    for (FaultKind kind :
         {FAULT_HEAP_ALLOC, FAULT_FILE_OPEN, FAULT_FILE_SEEK, FAULT_FILE_READ, FAULT_FILE_GET_BYTE, FAULT_FILE_CLOSE}) {
        sweep(kind, [&] { return read_picture(image_open(path.c_str(), 0)); });
    }
}

// The same bytes read from memory meet the same failures.
TEST_F(FaultSweep, ReadPathFromMemoryReportsEveryFailure) {
    const Bytes file = picture_file();
    ASSERT_TRUE(read_picture(image_open_memory(file.data(), file.size())));
    for (FaultKind kind :
         {FAULT_HEAP_ALLOC, FAULT_FILE_OPEN, FAULT_FILE_SEEK, FAULT_FILE_READ, FAULT_FILE_GET_BYTE, FAULT_FILE_CLOSE}) {
        sweep(kind, [&] { return read_picture(image_open_memory(file.data(), file.size())); });
    }
}

TEST_F(FaultSweep, WritePathReportsEveryFailure) {
    const std::string path = dir.file("written.pcx");
    ASSERT_TRUE(write_picture(path));
    const Bytes good = read_bytes(path);
    for (FaultKind kind :
         {FAULT_HEAP_ALLOC, FAULT_FILE_OPEN, FAULT_FILE_WRITE, FAULT_FILE_PUT_BYTE, FAULT_FILE_CLOSE}) {
        sweep(kind, [&] { return write_picture(path); });
    }
    fault_reset();
    ASSERT_TRUE(write_picture(path));
    EXPECT_EQ(read_bytes(path), good);
}

// Into memory: a failure anywhere gives no bytes, success the file's bytes.
TEST_F(FaultSweep, WritePathIntoMemoryReportsEveryFailure) {
    const std::string path = dir.file("written.pcx");
    ASSERT_TRUE(write_picture(path));
    Bytes written;
    ASSERT_TRUE(write_to_memory(&written));
    EXPECT_EQ(written, read_bytes(path));
    for (FaultKind kind :
         {FAULT_HEAP_ALLOC, FAULT_FILE_OPEN, FAULT_FILE_WRITE, FAULT_FILE_PUT_BYTE, FAULT_FILE_CLOSE}) {
        sweep(kind, [&] {
            Bytes bytes;
            return write_to_memory(&bytes);
        });
    }
}

// A get-byte failure at call k looks to decode_line like a file that ends
// after k - 1 bytes: the same result and the same decoded prefix.
TEST_F(FaultSweep, DecodeLineStopsAtTheFailedGetByteWithTheBytesDecodedSoFar) {
    const Bytes data = {0x01, 0xC3, 0x07, 0xC0, 0x55, 0x02, 0xC2, 0xC9, 0x03, 0xC4, 0x04};
    const int32_t length = 12;
    Bytes file = header_bytes(make_header(5, 8, 1, length, 1, length));
    file.insert(file.end(), data.begin(), data.end());
    for (long long k = 1; k <= static_cast<long long>(data.size()); ++k) {
        SCOPED_TRACE(k);
        ImageFile* image = open_image_bytes(file);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(read_header(image), 1);
        fault_arm(FAULT_FILE_GET_BYTE, k);
        Bytes line(length + 8, 0xEE);
        const int result = decode_line(image, line.data(), length);
        Bytes expected;
        size_t position = 0;
        const Bytes available(data.begin(), data.begin() + (k - 1));
        const int expected_result = reference_decode(available, &position, length, &expected, 0xEE);
        EXPECT_EQ(result, expected_result);
        EXPECT_EQ(fault_fired(FAULT_FILE_GET_BYTE), expected_result == 0);
        expected.resize(length + 8, 0xEE);
        EXPECT_EQ(line, expected);
        fault_reset();
        EXPECT_EQ(image_close(image), 1);
    }
}

// Each put of encode_line is one output byte: failing put k fails the line,
// and a line needs exactly as many puts as it has output bytes.
TEST_F(FaultSweep, EncodeLineFailsAtTheFirstFailedPut) {
    const std::string path = dir.file("line.bin");
    const Bytes line = {0x01, 0xC5, 0x07, 0x07, 0x07, 0x02, 0xC0, 0xC0, 0x03};
    const size_t output_bytes = encode_lines({line}).size();
    for (long long k = 1; k <= static_cast<long long>(output_bytes) + 1; ++k) {
        SCOPED_TRACE(k);
        FileStream* stream = file_open(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        fault_arm(FAULT_FILE_PUT_BYTE, k);
        const int expected = k > static_cast<long long>(output_bytes) ? 1 : 0;
        EXPECT_EQ(encode_line(line.data(), static_cast<int32_t>(line.size()), stream), expected);
        EXPECT_EQ(file_close(stream), expected == 1 ? 0 : FILE_EOF);
        fault_reset();
    }
}

TEST_F(FaultSweep, AFullDiskFailsEncodeLineOrTheClose) {
    EXPECT_EQ(with_disk_full_at(0,
                                [&] {
                                    for (int lines : {1, 5000}) {
                                        SCOPED_TRACE(lines);
                                        ImageFile* image = image_open(dir.file("full.pcx").c_str(), 1);
                                        ASSERT_NE(image, nullptr);
                                        const Bytes line = random_line(7, 320);
                                        bool encoded = true;
                                        for (int y = 0; y < lines && encoded; ++y) {
                                            encoded = encode_line(line.data(), 320, image->stream) == 1;
                                        }
                                        const bool closed = image_close(image) == 1;
                                        EXPECT_FALSE(closed);
                                        EXPECT_EQ(encoded, lines == 1)
                                            << "a line that filled the buffer must fail at its flush";
                                    }
                                }),
              0);
}

} // namespace
