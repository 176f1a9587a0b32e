// The kit's sample pictures shown in their mode on every adapter that has
// the mode: each shows the colours it was drawn with, as closely as the
// adapter can (the DAC's 6 bits, the EGA's 2-bit levels, the CGA's fixed
// colours), and colours drawn different stay different on the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "monitor/render.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/display.h"
#include "tests/support/decode_picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/test_files.h"

using namespace pcximg;
using namespace pcximg::pc;

namespace {

using Colour = uint32_t; // 0xRRGGBB

// The largest difference of one component between a drawn colour and what
// the screen shows: the CGA's and EGA's levels (00, 55, AA, FF) against the
// file's (00, 54, A8, FC), the settings bits the CGA sample carries in its
// header colours, and the brown and greys that a 200-line EGA and the
// monochrome monitor read from bits of their own.
constexpr int TOLERANCE = 0x30;

struct Adapter {
    const char* name;
    CardKind kind;
    int16_t last_planar_mode; // 0: none
};
constexpr Adapter ADAPTERS[] = {{"vga", CARD_VGA, 19}, {"ega", CARD_EGA, 16}, {"cga", CARD_CGA, 0}};

bool has_mode(const Adapter& adapter, int mode) { return mode <= 6 || mode <= adapter.last_planar_mode; }

Colour rgb_at(const uint8_t* rgb, size_t pixel) {
    return static_cast<Colour>(rgb[3 * pixel] << 16 | rgb[3 * pixel + 1] << 8 | rgb[3 * pixel + 2]);
}

std::string text(Colour colour) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%06X", colour);
    return buffer;
}

bool near(Colour a, Colour b) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > TOLERANCE) {
            return false;
        }
    }
    return true;
}

// Mode 6 draws white on black. The background call that shows a file's
// colour sets the CGA's foreground; the EGA and VGA take it as the
// background and show pixel value 1 in cyan.
Colour mode_6_colour(const Adapter& adapter, uint32_t value) {
    if (adapter.kind == CARD_CGA) {
        return value ? 0xFFFFFF : 0x000000;
    }
    return value ? 0x00AAAA : 0xFFFFFF;
}

struct Shown {
    std::map<uint32_t, Colour> drawn;  // pixel value -> its colour in the file
    std::map<uint32_t, Colour> screen; // pixel value -> what the monitor shows
    std::string inconsistent;          // a value shown in two colours
};

Shown show(const std::string& path, const Adapter& adapter, int16_t mode) {
    Shown shown;
    const DecodedPicture file = decode_picture(path);
    EXPECT_TRUE(file.ok);
    machine_reset(adapter.kind);
    EXPECT_NE(set_display_mode(mode), 0);
    EXPECT_EQ(display_image(path.c_str(), mode, 0), 1);
    auto screen = std::make_unique<ScreenPicture>();
    EXPECT_EQ(render_screen(screen.get()), 1);
    set_display_mode(DEFAULT_MODE);
    EXPECT_EQ(screen->width, file.width);
    EXPECT_EQ(screen->height, file.height);
    if (screen->width != file.width || screen->height != file.height) {
        return shown;
    }
    for (size_t pixel = 0; pixel < file.values.size(); ++pixel) {
        const uint32_t value = file.values[pixel];
        const Colour on_screen = rgb_at(screen->rgb, pixel);
        shown.drawn.emplace(value, rgb_at(file.rgb.data(), pixel));
        const auto [entry, added] = shown.screen.emplace(value, on_screen);
        if (!added && entry->second != on_screen && shown.inconsistent.empty()) {
            shown.inconsistent =
                "value " + std::to_string(value) + " shows " + text(entry->second) + " and " + text(on_screen);
        }
    }
    return shown;
}

TEST(SampleScreens, EachSampleShowsTheColoursItWasDrawnWith) {
    ScratchDir dir;
    const std::vector<KitSample> samples = make_kit_samples(dir.path);
    ASSERT_FALSE(samples.empty());
    for (const KitSample& sample : samples) {
        for (const Adapter& adapter : ADAPTERS) {
            if (!has_mode(adapter, sample.mode)) {
                continue;
            }
            SCOPED_TRACE(sample.name + " in mode " + std::to_string(sample.mode) + " on " + adapter.name);
            const Shown shown = show(dir.file(sample.name), adapter, static_cast<int16_t>(sample.mode));
            EXPECT_EQ(shown.inconsistent, "");
            ASSERT_GE(shown.drawn.size(), 2u);
            std::set<Colour> drawn_colours, screen_colours;
            for (const auto& [value, drawn] : shown.drawn) {
                const Colour on_screen = shown.screen.at(value);
                const Colour expected = sample.mode == 6 ? mode_6_colour(adapter, value) : drawn;
                EXPECT_TRUE(near(on_screen, expected))
                    << "value " << value << " drawn " << text(expected) << ", shown " << text(on_screen);
                drawn_colours.insert(expected);
                screen_colours.insert(on_screen);
            }
            EXPECT_EQ(screen_colours.size(), drawn_colours.size()) << "colours drawn different look the same";
        }
    }
}

} // namespace
