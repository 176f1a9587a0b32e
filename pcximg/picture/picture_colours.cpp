/*
 * Fills an indexed picture's palette by testing the header's layout from the narrowest case to the
 * widest. One-bit pictures get fixed colours, two-bit ones may be decoded as CGA settings, and the
 * rest take the header palette, the trailer or, failing both, grey levels. The helpers write
 * straight into the picture's palette and leave bytes they do not set as they were.
 */
#include "pcximg/picture/picture_colours.h"

#include <cstring>

#include "pcximg/format/pc_colours.h"

namespace pcximg {

namespace {

constexpr int CGA_BACKGROUND_BYTE = 0;
constexpr int CGA_BACKGROUND_SHIFT = 4;
constexpr int CGA_SETTINGS_BYTE = 3;
constexpr uint8_t CGA_SET_BIT = 0x20;       // cyan, magenta, white
constexpr uint8_t CGA_INTENSITY_BIT = 0x40; // bright colours 1-3

void set_colour(Picture* picture, int index, const uint8_t* rgb) { std::memcpy(picture->palette + 3 * index, rgb, 3); }

void cga_colours(const uint8_t* header_palette, Picture* picture) {
    const uint8_t settings = header_palette[CGA_SETTINGS_BYTE];
    const int* set = (settings & CGA_SET_BIT) ? CGA_SET_CYAN_MAGENTA_WHITE : CGA_SET_GREEN_RED_BROWN;
    const int bright = (settings & CGA_INTENSITY_BIT) ? CGA_INTENSITY : 0;
    // The background is an index, not a colour: a byte of 0x1F gives entry 1.
    set_colour(picture, 0, PC_COLOURS[header_palette[CGA_BACKGROUND_BYTE] >> CGA_BACKGROUND_SHIFT]);
    for (int value = 1; value < 4; ++value) {
        set_colour(picture, value, PC_COLOURS[set[value - 1] + bright]);
    }
}

int is_one_colour(const uint8_t* header_palette) {
    for (int at = 3; at < PCX_HEADER_PALETTE_SIZE; ++at) {
        // at % 3 picks the same component of the first triple, so byte 7 is compared with byte 1.
        if (header_palette[at] != header_palette[at % 3]) {
            return 0;
        }
    }
    return 1;
}

void header_colours(const PcxHeader* header, Picture* picture) {
    if (header->version == PCX_VERSION_2_8_NO_PALETTE && is_one_colour(header->header_palette)) {
        std::memcpy(picture->palette, PC_COLOURS, sizeof PC_COLOURS);
    } else {
        std::memcpy(picture->palette, header->header_palette, PCX_HEADER_PALETTE_SIZE);
    }
}

} // namespace

int header_palette_is_cga_settings(const uint8_t* header_palette) {
    for (int at = 0; at < PCX_HEADER_PALETTE_SIZE; ++at) {
        if (at != CGA_BACKGROUND_BYTE && at != CGA_SETTINGS_BYTE && header_palette[at] != 0) {
            return 0;
        }
    }
    return 1;
}

void pcx_reading_colours(const PcxHeader* header, const uint8_t* trailer, Picture* picture) {
    const int bits = header->bits_per_pixel * header->plane_count;
    // Indexed layouts have at most 8 bits per pixel: 2 bits x 2 planes gives 16 entries, 8 x 1
    // gives 256.
    picture->palette_size = 1 << bits;
    if (header->bits_per_pixel == 1 && header->plane_count == 1) {
        static const uint8_t WHITE[3] = {0xFF, 0xFF, 0xFF};
        std::memset(picture->palette, 0, 3);
        set_colour(picture, 1, WHITE);
    } else if (header->bits_per_pixel == 2 && header->plane_count == 1 &&
               header_palette_is_cga_settings(header->header_palette)) {
        cga_colours(header->header_palette, picture);
    } else if (bits <= 4) {
        // A 2-bit, one-plane picture without CGA settings also lands here: more than four colours
        // are copied, but palette_size stays 4.
        header_colours(header, picture);
    } else if (trailer != nullptr) {
        std::memcpy(picture->palette, trailer, PCX_TRAILER_PALETTE_SIZE);
    } else {
        for (int level = 0; level < PCX_TRAILER_COLOURS; ++level) {
            std::memset(picture->palette + 3 * level, level, 3);
        }
    }
}

} // namespace pcximg
