// The conversion for a video mode on any picture: byte 0 picks the mode and
// adapter, byte 1 the dither, byte 2 bit 1 an alpha channel, bit 2 a
// palette given instead of chosen (made of the rest's bytes), bit 3 a
// transparent entry (byte 1's high bits pick it), bits 4-5 in the 320 x 200
// modes the fit (contain, cover); bytes 3 and 4 the width and height
// (1-16); the rest is a PNG file (read as pcxconv reads it, at most 16
// pixels a side) or else the pixels, repeated to fill the picture. Pictures
// are an icon's size, and are scaled only to the smallest screens: a
// palette trial costs its pixels under the sanitizers, and a few entries'
// palette makes hundreds of trials. A fitted picture still fills a screen
// and costs a whole screen's trials. The tests try the larger pictures and
// scalings.
// Property: the conversion succeeds, its file is written (into memory), and
// the display path shows it on the emulated adapter exactly as predicted,
// with no memory left held.
#pragma once

#include <cstring>
#include <string>

#include "dos/dos_heap.h"
#include "fuzz/fuzz_inputs.h"
#include "monitor/render.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pcximg/convert/mode_conversion.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/pc_access.h"
#include "programs/pcxconv/png_file.h"

inline constexpr size_t CONVERSION_PREFIX_SIZE = 5;
inline constexpr int CONVERSION_LARGEST_SIDE = 16;
inline constexpr uint8_t CONVERSION_PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline std::string mode_conversion_problem(const char* what, int16_t mode, pcximg::AdapterKind adapter) {
    return "mode " + std::to_string(mode) + " on adapter " + std::to_string(static_cast<int>(adapter)) + ": " + what;
}

// The picture the input describes, or null for a PNG file pcxconv refuses.
inline pcximg::Picture* mode_conversion_input(const uint8_t* data, size_t size) {
    using namespace pcximg;
    const uint8_t* rest = data + CONVERSION_PREFIX_SIZE;
    const size_t rest_size = size - CONVERSION_PREFIX_SIZE;
    if (rest_size >= sizeof CONVERSION_PNG_SIGNATURE &&
        std::memcmp(rest, CONVERSION_PNG_SIGNATURE, sizeof CONVERSION_PNG_SIGNATURE) == 0) {
        ByteSource source = source_from_memory(rest, rest_size);
        const PictureLimits limits{DEFAULT_MAX_PIXELS, CONVERSION_LARGEST_SIDE};
        char reason[REASON_SIZE];
        return png_read(&source, &limits, reason);
    }
    const int width = data[3] % CONVERSION_LARGEST_SIDE + 1;
    const int height = data[4] % CONVERSION_LARGEST_SIDE + 1;
    const PixelFormat format = (data[2] & 2) ? PixelFormat::RGBA : PixelFormat::RGB;
    Picture* picture = picture_create(width, height, format);
    if (picture != nullptr && rest_size > 0) {
        const size_t bytes =
            static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(pixel_bytes(format));
        for (size_t i = 0; i < bytes; ++i) {
            picture->pixels[i] = rest[i % rest_size];
        }
    }
    return picture;
}

// "" when the conversion of the input's picture keeps its promises, else what broke.
inline std::string mode_conversion_violation(const uint8_t* data, size_t size) {
    using namespace pcximg::dos;
    using namespace pcximg::pc;
    using namespace pcximg;
    static ScreenPicture shown;
    if (size < CONVERSION_PREFIX_SIZE) {
        return "";
    }
    // Every screen choice but the last, Hercules, which has none of the modes.
    const ScreenChoice choice = SCREEN_CHOICES[data[0] % (SCREEN_CHOICE_COUNT - 1)];
    ModeConversion how{choice.mode, adapter_kind_of_card(choice.adapter), static_cast<DitherMethod>(data[1] % 3),
                       FIT_NONE};
    ModeColours rules;
    if (!mode_colours(how.adapter, how.mode, &rules)) {
        return mode_conversion_problem("the mode is unknown", how.mode, how.adapter);
    }
    static GivenPalette given;
    const int entries = 1 + data[4] % rules.entries;
    if ((data[2] & 4) != 0 && mode_takes_palette(&rules) && size > CONVERSION_PREFIX_SIZE) {
        uint8_t rgb[3 * MAX_MODE_ENTRIES];
        uint8_t moved[MAX_MODE_ENTRIES];
        for (int i = 0; i < 3 * entries; ++i) {
            rgb[i] = data[CONVERSION_PREFIX_SIZE + static_cast<size_t>(i) % (size - CONVERSION_PREFIX_SIZE)];
        }
        if (!palette_for_mode(&rules, rgb, entries, &given, moved)) {
            return mode_conversion_problem("a palette of the mode's size was refused", how.mode, how.adapter);
        }
        how.palette = &given;
    }
    const int usable = how.palette != nullptr ? entries : rules.entries;
    if ((data[2] & 8) != 0 && usable > 1) {
        how.has_transparent = 1;
        how.transparent = rules.pixel_values[(data[1] / 3) % usable];
    }
    if (rules.width == 320) {
        how.fit = (data[2] >> 4) % 3;
    }
    const long long heap_before = heap_blocks_in_use();
    Picture* picture = mode_conversion_input(data, size);
    if (picture == nullptr) {
        return "";
    }
    Picture* indexed = nullptr;
    Picture* predicted = nullptr;
    PcxWriteLayout layout{};
    if (!convert_for_mode(picture, &how, &indexed, &layout, &predicted)) {
        return mode_conversion_problem("the conversion failed", how.mode, how.adapter);
    }
    picture_free(picture);
    uint8_t* file = nullptr;
    size_t file_size = 0;
    if (!picture_save_memory(indexed, &layout, &file, &file_size)) {
        return mode_conversion_problem("its file could not be written", how.mode, how.adapter);
    }
    picture_free(indexed);
    machine_reset_touched(choice.adapter);
    if (!set_display_mode(how.mode) || !display_image_memory(file, file_size, how.mode, 0)) {
        return mode_conversion_problem("the display refused the file", how.mode, how.adapter);
    }
    heap_free(file);
    if (!render_screen(&shown) || shown.width != predicted->width || shown.height != predicted->height ||
        std::memcmp(shown.rgb, predicted->pixels, static_cast<size_t>(shown.width) * shown.height * 3) != 0) {
        return mode_conversion_problem("the screen is not the one predicted", how.mode, how.adapter);
    }
    picture_free(predicted);
    set_display_mode(DEFAULT_MODE);
    if (heap_blocks_in_use() != heap_before) {
        return mode_conversion_problem("heap blocks left behind", how.mode, how.adapter);
    }
    return "";
}
