/*
 * Turns a finished picture and its palette into an indexed PCX file, has lumisk show it and tells
 * whether the screen came out as written. show_as_mode_file settles the palette, gives each pixel
 * its nearest entry while it builds the expected screen alongside, saves the file and hands it to
 * show_file. show_file runs the viewer through a shell command and reads back the PNG named in
 * that command. Adapter, mode and pixel layout come from the same ModeColours rules throughout.
 */
#include "mode_quality/mode_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "pcximg/picture/picture.h"

using namespace pcximg;

namespace {

constexpr int HEADER_ENTRIES = 16;

// Compares squared RGB distances; -1 stands for no distance yet, so entry 0 is taken first. On a
// tie the lower entry stays, and an empty palette gives 0.
int nearest_entry(const ShownPalette& palette, const uint8_t* p) {
    int best = 0;
    int best_distance = -1;
    for (int k = 0; k < palette.entries; ++k) {
        const int r = palette.colours[k].red - p[0];
        const int g = palette.colours[k].green - p[1];
        const int b = palette.colours[k].blue - p[2];
        const int d = r * r + g * g + b * b;
        if (best_distance < 0 || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    return best;
}

} // namespace

const char* adapter_name(AdapterKind adapter) {
    return adapter == AdapterKind::VGA ? "vga" : adapter == AdapterKind::EGA ? "ega" : "cga";
}

bool show_file(const ModeColours& rules, const std::string& bin, const std::string& pcx, const std::string& screen_png,
               Image* screen) {
    // The two variables are set for lumisk alone, which gets a single byte on standard input. A
    // pipeline's status is that of its last command, so lumisk's own failure is what the check
    // below sees.
    const std::string command = "printf x | PCXIMG_ADAPTER=" + std::string(adapter_name(rules.adapter)) +
                                " PCXIMG_SCREEN=png:" + screen_png + " " + bin + "/lumisk " + pcx + " " +
                                std::to_string(rules.mode) + " > /dev/null 2>&1";
    return run(command) == 0 && read_png(screen_png, screen);
}

bool show_as_mode_file(const ModeColours& rules, const Image& result, const ResultPalette& palette,
                       const std::string& bin, const std::string& stem, Image* screen) {
    ShownPalette shown;
    std::memset(&shown, 0, sizeof shown);
    if (palette.set >= 0) {
        fixed_palette(&rules, palette.set, &shown);
    } else {
        // Lattice colours must number from 1 to rules.entries; this check comes before the copy
        // into the fixed array of the shown palette.
        if (palette.colours.empty() || static_cast<int>(palette.colours.size()) > rules.entries) {
            return false;
        }
        shown.entries = static_cast<int>(palette.colours.size());
        std::copy(palette.colours.begin(), palette.colours.end(), shown.colours);
        lattice_header(&rules, &shown);
    }
    Picture* indexed = picture_create(result.width, result.height, PixelFormat::INDEXED);
    if (indexed == nullptr) {
        return false;
    }
    // Remembers the entry found for each distinct colour, so the palette search runs once a colour
    // and not once a pixel.
    std::unordered_map<uint32_t, int> entry_of;
    const long pixels = static_cast<long>(result.width) * result.height;
    Image expected{result.width, result.height, std::vector<uint8_t>(result.rgb.size())};
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = &result.rgb[3 * i];
        const uint32_t key = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        auto found = entry_of.find(key);
        if (found == entry_of.end()) {
            found = entry_of.emplace(key, nearest_entry(shown, p)).first;
        }
        // The file holds the mode's pixel value, not the entry number; the expected screen holds
        // the entry's colour, which may differ from the result's own by rounding.
        indexed->pixels[i] = rules.pixel_values[found->second];
        const Rgb8 colour = shown.colours[found->second];
        expected.rgb[3 * i] = colour.red;
        expected.rgb[3 * i + 1] = colour.green;
        expected.rgb[3 * i + 2] = colour.blue;
    }
    // The palette as the kit's conversion writes it.
    indexed->palette_size = rules.has_trailer                                        ? MAX_MODE_ENTRIES
                            : rules.freedom == COLOURS_FIXED_SETS && rules.mode <= 6 ? shown.entries
                                                                                     : HEADER_ENTRIES;
    // Each triple goes to the place of its pixel value, because that is the number the pixels
    // carry: an entry k with pixel value 5 fills bytes 15 to 17.
    for (int k = 0; k < shown.entries; ++k) {
        uint8_t* triple = indexed->palette + 3 * rules.pixel_values[k];
        triple[0] = shown.colours[k].red;
        triple[1] = shown.colours[k].green;
        triple[2] = shown.colours[k].blue;
    }
    PcxWriteLayout layout;
    std::memset(&layout, 0, sizeof layout);
    layout.bits_per_pixel = rules.bits_per_pixel;
    layout.planes = rules.planes;
    layout.has_header_palette = 1;
    std::memcpy(layout.header_palette, shown.header_palette, sizeof layout.header_palette);
    layout.write_trailer = rules.has_trailer;
    const bool saved = picture_save_pcx(indexed, &layout, (stem + ".pcx").c_str()) != 0;
    picture_free(indexed);
    // A file the display shows otherwise than written would misjudge the
    // recipe: it does not count.
    return saved && show_file(rules, bin, stem + ".pcx", stem + "-screen.png", screen) && screen->rgb == expected.rgb;
}
