// The mode-quality bench's pictures: 8-bit sRGB in memory, PNG on disk, and
// the picture every contestant of a row gets (cut to the monitor's shape and
// scaled to the mode's screen).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
};

// Reads any PNG as RGB, transparency composed over black. 1/0.
bool read_png(const std::string& path, Image* image);
bool write_png(const std::string& path, const Image& image);

// The picture cut to the monitor's 4:3 shape around its centre and scaled
// in linear light to width x height.
Image reference_for(const Image& picture, int width, int height);

// Runs a shell command; its exit status, or -1 when it did not exit.
int run(const std::string& command);
