// Scan lines as real pictures hold them, for the codec benchmarks, and a
// scratch folder for the files they read and write.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using Line = std::vector<uint8_t>;

// A photograph in 256 colours: smooth changes with sensor noise, short runs
// where the picture is flat.
inline Line photo_line(uint32_t seed, size_t width) {
    std::mt19937 random(seed);
    Line line(width);
    int value = static_cast<int>(random() % 256);
    for (size_t x = 0; x < width; ++x) {
        if (random() % 4 != 0) {
            value += static_cast<int>(random() % 9) - 4;
        }
        value = value < 0 ? 0 : value > 255 ? 255 : value;
        line[x] = static_cast<uint8_t>(value);
    }
    return line;
}

// A 16-colour picture as the planar modes store it: 4-bit pixels (a
// dithered gradient with flat areas) split into four bit planes.
inline Line planar16_line(uint32_t seed, size_t width) {
    std::mt19937 random(seed);
    const size_t plane_bytes = (width + 7) / 8;
    Line line(4 * plane_bytes, 0);
    for (size_t x = 0; x < width; ++x) {
        const bool flat = (x / 64) % 3 == 0;
        const unsigned colour = flat ? 1 : static_cast<unsigned>((x * 16 / width + (random() % 3)) & 15);
        for (size_t plane = 0; plane < 4; ++plane) {
            if (colour & (1u << plane)) {
                line[plane * plane_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return line;
}

// A drawing: long stretches of one colour, most far longer than one run.
inline Line long_run_line(uint32_t seed, size_t width) {
    std::mt19937 random(seed);
    Line line;
    while (line.size() < width) {
        const uint8_t value = static_cast<uint8_t>(random());
        const size_t run = 60 + random() % 400;
        for (size_t i = 0; i < run && line.size() < width; ++i) {
            line.push_back(value);
        }
    }
    return line;
}

// Noise with no two equal neighbours and no byte that needs a pair: every
// byte is one literal.
inline Line no_run_line(uint32_t seed, size_t width) {
    std::mt19937 random(seed);
    Line line(width);
    uint8_t previous = 0;
    for (size_t x = 0; x < width; ++x) {
        uint8_t value;
        do {
            value = static_cast<uint8_t>(random() % 0xC0);
        } while (x > 0 && value == previous);
        line[x] = previous = value;
    }
    return line;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct BenchDir {
    std::string path;
    BenchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pcximg-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = pattern;
    }
    ~BenchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};
