// What the monitor shows: the adapter's video memory and colour registers
// turned into an RGB picture at the mode's own size.
#pragma once

#include <cstdint>

namespace pcximg::pc {

inline constexpr int SCREEN_MAX_WIDTH = 720;
inline constexpr int SCREEN_MAX_HEIGHT = 480;

// An RGB picture at the current mode's native size.
struct ScreenPicture {
    int width;
    int height;
    uint8_t rgb[SCREEN_MAX_WIDTH * SCREEN_MAX_HEIGHT * 3];
};

// What the adapter shows now: 1 and the picture in graphics modes, 0 in text modes.
int render_screen(ScreenPicture* picture);

} // namespace pcximg::pc
