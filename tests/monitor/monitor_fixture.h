// Helpers for the monitor's tests: colours written as 0xRRGGBB, pixels of a
// rendered picture, and the 16 CGA colours as the facts sheet lists them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "monitor/monitor.h"
#include "monitor/render.h"
#include "pc/machine.h"

// The 16 RGBI colours, 8 bits a component, brown for colour 6.
inline constexpr uint32_t CGA_RGB[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

inline uint32_t pixel_at(const pcximg::pc::ScreenPicture& picture, int x, int y) {
    const uint8_t* pixel = picture.rgb + (static_cast<size_t>(y) * picture.width + x) * 3;
    return (uint32_t{pixel[0]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[2];
}

inline std::string rgb_text(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", colour);
    return text;
}

// A picture on the heap: the record is about 1 MB.
inline std::unique_ptr<pcximg::pc::ScreenPicture> new_picture() {
    return std::make_unique<pcximg::pc::ScreenPicture>();
}

// The rendered picture of the machine's current state; fails the test when
// the monitor shows nothing.
inline std::unique_ptr<pcximg::pc::ScreenPicture> rendered() {
    auto picture = new_picture();
    EXPECT_EQ(pcximg::pc::render_screen(picture.get()), 1) << "mode " << pcximg::pc::the_machine.mode;
    return picture;
}

// How many pixels are not black.
inline int lit_pixels(const pcximg::pc::ScreenPicture& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            count += pixel_at(picture, x, y) != 0;
        }
    }
    return count;
}
