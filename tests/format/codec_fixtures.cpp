/*
 * Makes inputs and expected results for the codec tests. The line builders draw from std::mt19937,
 * so a given seed repeats the same bytes on each run. Such lines go through encode_lines, whose
 * items a test can walk with reference_decode or put behind a header and open as an image. Checks
 * here are EXPECT, which record a failure and carry on, so callers must still test a returned
 * image for null.
 */
#include "tests/format/codec_fixtures.h"

#include <gtest/gtest.h>

#include <random>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/encoder.h"

using namespace pcximg;
using namespace pcximg::dos;

int reference_decode(const Bytes& data, size_t* position, int32_t length, Bytes* out, uint8_t fill) {
    // A length of zero or less gives an empty line and returns 1 without reading.
    out->assign(length > 0 ? static_cast<size_t>(length) : 0, fill);
    int32_t produced = 0;
    while (produced < length) {
        if (*position >= data.size()) {
            return 0;
        }
        const uint8_t byte = data[(*position)++];
        if (byte < PCX_RUN_FLAG) {
            (*out)[static_cast<size_t>(produced++)] = byte;
            continue;
        }
        if (*position >= data.size()) {
            return 0;
        }
        const uint8_t value = data[(*position)++];
        // A count of 0 consumes its pair and stores nothing. A run longer than the line is cut: C5
        // 09 with length 3 stores three 09 and drops two, with *position already behind the pair.
        for (int i = 0; i < (byte & PCX_COUNT_MASK) && produced < length; ++i) {
            (*out)[static_cast<size_t>(produced++)] = value;
        }
    }
    return 1;
}

Bytes encode_lines(const std::vector<Bytes>& lines) {
    FileStream* stream = file_open_memory_output();
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) {
        return {};
    }
    for (const Bytes& line : lines) {
        EXPECT_EQ(encode_line(line.data(), static_cast<int32_t>(line.size()), stream), 1);
    }
    size_t size = 0;
    uint8_t* bytes = file_close_memory_output(stream, &size);
    EXPECT_NE(bytes, nullptr);
    // Copied before heap_free releases the stream's bytes.
    const Bytes items = bytes != nullptr ? Bytes(bytes, bytes + size) : Bytes{};
    heap_free(bytes);
    return items;
}

Bytes random_line(uint32_t seed, size_t length) {
    std::mt19937 random(seed);
    Bytes line(length);
    for (uint8_t& byte : line) {
        byte = static_cast<uint8_t>(random());
    }
    return line;
}

Bytes photo_line(uint32_t seed, size_t length) {
    std::mt19937 random(seed);
    Bytes line(length);
    int value = static_cast<int>(random() % 256);
    for (size_t i = 0; i < length; ++i) {
        // A slow drift plus sensor noise; every few pixels the value repeats.
        if (random() % 4 != 0) {
            value += static_cast<int>(random() % 7) - 3;
        }
        // The clamped value is carried on, so the next step of -3 to 3 starts within 0-255.
        value = value < 0 ? 0 : value > 255 ? 255 : value;
        line[i] = static_cast<uint8_t>(value);
    }
    return line;
}

Bytes run_line(uint32_t seed, size_t length, int longest_run) {
    std::mt19937 random(seed);
    Bytes line;
    while (line.size() < length) {
        const uint8_t value = static_cast<uint8_t>(random());
        // longest_run must be at least 1, or this divides by zero. Neighbouring runs may draw the
        // same value and merge into a longer one.
        const size_t run = 1 + random() % static_cast<uint32_t>(longest_run);
        for (size_t i = 0; i < run && line.size() < length; ++i) {
            line.push_back(value);
        }
    }
    return line;
}

Bytes constant_line(uint8_t value, size_t length) { return Bytes(length, value); }

ImageFile* open_image_bytes(const Bytes& bytes) {
    ImageFile* image = image_open_memory(bytes.data(), bytes.size());
    EXPECT_NE(image, nullptr);
    return image;
}

ImageFile* open_image_file(const ScratchDir& dir, const Bytes& bytes, const std::string& name) {
    const std::string path = dir.file(name);
    write_bytes(path, bytes);
    ImageFile* image = image_open(path.c_str(), 0);
    EXPECT_NE(image, nullptr) << path;
    return image;
}
