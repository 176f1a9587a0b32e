// Rendering cost of the monitor: a whole picture from random video memory,
// for the largest picture of each layout. Before timing, each picture is
// checked against a plain pixel-by-pixel reading of the same memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "monitor/monitor.h"
#include "monitor/render.h"
#include "pc/bios/bios.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pc/video/mode_table.h"

using namespace pcximg::pc;

namespace {

// The fixed seed fills memory with the same bytes on each run, so timings compare like with like.
// The memories of all three adapter states are filled, whichever mode is measured.
void scribble() {
    std::mt19937 random(7);
    for (auto& plane : the_machine.ega_vga.planes) {
        for (uint8_t& byte : plane) {
            byte = static_cast<uint8_t>(random());
        }
    }
    for (uint8_t& byte : the_machine.cga.memory) {
        byte = static_cast<uint8_t>(random());
    }
    for (uint8_t& byte : the_machine.hercules.memory) {
        byte = static_cast<uint8_t>(random());
    }
}

// Widens 6 bits to 8 by repeating the top two bits at the bottom, so the ends map exactly: 63
// gives 252 | 3 = 255, 32 gives 130 and 0 stays 0.
uint8_t dac_8_bits(uint8_t value) { return static_cast<uint8_t>((value << 2) | (value >> 4)); }

// The colour of pixel (x, y) read the slow way, for the BIOS defaults of
// the modes measured here (VGA 18 and 19, CGA 4, Hercules).
void reference_pixel(int x, int y, uint8_t* rgb) {
    const EgaVgaState& vga = the_machine.ega_vga;
    if (the_machine.mode == 18) {
        int value = 0;
        for (int plane = 0; plane < 4; ++plane) {
            // Each plane holds one bit of the value, 80 bytes a row, with the leftmost pixel in
            // the highest bit. Pixel x = 10 lies in byte 1 of the row, bit 5.
            value |= ((vga.planes[plane][y * 80 + x / 8] >> (7 - x % 8)) & 1) << plane;
        }
        // The value passes through three steps: the plane-enable mask, the palette register, then
        // the DAC entry.
        const uint8_t* entry = vga.dac[vga.palette[value & vga.colour_plane_enable]];
        for (int i = 0; i < 3; ++i) {
            rgb[i] = dac_8_bits(entry[i]);
        }
    } else if (the_machine.mode == 19) {
        // One byte a pixel, spread over the planes by the low two bits of the offset: x = 5, y = 1
        // gives offset 325, which is plane 1.
        const int offset = y * 320 + x;
        const uint8_t* entry = vga.dac[vga.planes[offset % 4][offset]];
        for (int i = 0; i < 3; ++i) {
            rgb[i] = dac_8_bits(entry[i]);
        }
    } else if (the_machine.mode == 4) {
        static const uint8_t PALETTE[4][3] = {{0, 0, 0}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}};
        // Even rows start at 0 and odd rows at 0x2000, four pixels a byte: row 3 begins at 0x2000
        // + 80.
        const uint8_t byte = the_machine.cga.memory[(y % 2) * 0x2000 + (y / 2) * 80 + x / 4];
        const uint8_t* colour = PALETTE[(byte >> (6 - 2 * (x % 4))) & 3];
        for (int i = 0; i < 3; ++i) {
            rgb[i] = colour[i];
        }
    } else {
        // Rows rotate through four banks of 0x2000 bytes, 90 bytes a row: row 6 is in bank 2 and
        // begins at 0x4000 + 90.
        const uint8_t byte = the_machine.hercules.memory[(y % 4) * 0x2000 + (y / 4) * 90 + x / 8];
        const uint8_t level = ((byte >> (7 - x % 8)) & 1) ? 0xFF : 0x00;
        rgb[0] = rgb[1] = rgb[2] = level;
    }
}

// Stops at the first pixel that differs and names it on stderr, with the mode.
bool matches_reference(const ScreenPicture& picture) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint8_t expected[3];
            reference_pixel(x, y, expected);
            const uint8_t* shown = picture.rgb + (y * picture.width + x) * 3;
            if (shown[0] != expected[0] || shown[1] != expected[1] || shown[2] != expected[2]) {
                std::fprintf(stderr, "mode %d: pixel %d,%d differs\n", the_machine.mode, x, y);
                return false;
            }
        }
    }
    return true;
}

void render_mode(benchmark::State& state, CardKind adapter, int16_t mode) {
    // The order counts: the machine is reset for the adapter, the mode is set, and only then is
    // memory filled, so the check and the timed loop read the same bytes.
    machine_reset(adapter);
    monitor_configure("none", "bench");
    if (!bios_set_mode(mode)) {
        state.SkipWithError("mode not supported");
        return;
    }
    scribble();
    auto picture = std::make_unique<ScreenPicture>();
    if (!render_screen(picture.get()) || !matches_reference(*picture)) {
        state.SkipWithError("the picture is wrong");
        return;
    }
    for (auto _ : state) {
        render_screen(picture.get());
        // Keeps the compiler from dropping the rendering as work whose result nobody uses.
        benchmark::DoNotOptimize(picture->rgb[0]);
    }
    // An item is a pixel, so the reported rate compares modes of different sizes.
    state.SetItemsProcessed(state.iterations() * picture->width * picture->height);
}

BENCHMARK_CAPTURE(render_mode, vga_mode18_640x480, CARD_VGA, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render_mode, vga_mode19_320x200, CARD_VGA, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render_mode, cga_mode4_320x200, CARD_CGA, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(render_mode, hercules_720x348, CARD_HERCULES, MODE_HERCULES_GRAPHICS)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
