// The fixed screen geometry of every video mode the kit supports, in one
// table that the display and capture sides share: screen size, the layout
// of a line in video memory, pages, the window the mode owns, the line
// handlers of both sides, and the palette registers its mode set loads.
#pragma once

#include <cstdint>

#include "pcximg/format/image_file.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/video_window.h"

enum VideoLayout {
    LAYOUT_CGA,      // 4-6: packed pixels in two interleaved 8 KB banks at B800h
    LAYOUT_PLANAR,   // 13-18: bit planes behind A000h, one Map Mask write per plane
    LAYOUT_VGA256,   // 19: one byte a pixel at A000h
    LAYOUT_HERCULES, // 255: packed pixels in four interleaved 8 KB banks at B000h
};

struct VideoMode {
    int16_t mode;
    VideoLayout layout;
    int16_t screen_width;     // pixels; also the widest picture the mode shows
    int16_t screen_height;    // lines
    uint8_t bits_per_pixel;   // of one plane
    uint8_t plane_count;      // planes of a picture in the mode (15: all four, of which it shows 0 and 2)
    uint16_t line_stride;     // bytes from one line to the next inside a bank or plane
    uint16_t bank_count;      // interleaved banks: line n lies in bank n mod bank_count
    uint16_t bank_size;       // bytes from one bank to the next
    uint16_t segment;         // video segment of page 0
    uint16_t page_paragraphs; // paragraphs from one page to the next; 0: the mode has one page
    VideoWindow window;       // the only video memory the mode may touch
    LineHandler show_line;    // display handler
    LineHandler grab_line;    // capture handler
    // What a non-VGA adapter's palette registers hold after the mode set,
    // when no save area recorded them; null: all 0 (and not a planar mode).
    const uint8_t* default_registers = nullptr;
};

inline constexpr uint16_t BANK_SIZE = 0x2000;

// Mode 15, 640 x 350 on a monochrome monitor. Its capture holds all four
// planes as video memory holds them, with the header colours of what each
// value shows, so that the screen comes back whole: only planes 0 (video)
// and 2 (intensity) reach the palette, through the colour plane enable the
// mode set loads.
inline constexpr int16_t MONOCHROME_MODE = 15;
inline constexpr int MONOCHROME_PLANES_SHOWN = 0x05;

inline constexpr uint8_t DEFAULTS_200_LINE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
inline constexpr uint8_t DEFAULTS_MONOCHROME[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                                    0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};
inline constexpr uint8_t DEFAULTS_350_LINE[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Mode 13 keeps the BIOS layout of 40 bytes a line, on both sides.
// clang-format off
inline constexpr VideoMode VIDEO_MODES[] = {
    {.mode = 4, .layout = LAYOUT_CGA, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 2,
     .plane_count = 1, .line_stride = 80, .bank_count = 2, .bank_size = BANK_SIZE, .segment = VIDEO_SEGMENT_CGA,
     .page_paragraphs = 0, .window = WINDOW_CGA, .show_line = show_line_cga, .grab_line = grab_line_cga},
    {.mode = 5, .layout = LAYOUT_CGA, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 2,
     .plane_count = 1, .line_stride = 80, .bank_count = 2, .bank_size = BANK_SIZE, .segment = VIDEO_SEGMENT_CGA,
     .page_paragraphs = 0, .window = WINDOW_CGA, .show_line = show_line_cga, .grab_line = grab_line_cga},
    {.mode = CGA_TWO_COLOUR_MODE, .layout = LAYOUT_CGA, .screen_width = 640, .screen_height = 200,
     .bits_per_pixel = 1, .plane_count = 1, .line_stride = 80, .bank_count = 2, .bank_size = BANK_SIZE,
     .segment = VIDEO_SEGMENT_CGA, .page_paragraphs = 0, .window = WINDOW_CGA, .show_line = show_line_cga,
     .grab_line = grab_line_cga},
    {.mode = 13, .layout = LAYOUT_PLANAR, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 1,
     .plane_count = 4, .line_stride = 40, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0x200, .window = WINDOW_EGA_VGA, .show_line = show_line_planar,
     .grab_line = grab_line_planar, .default_registers = DEFAULTS_200_LINE},
    {.mode = 14, .layout = LAYOUT_PLANAR, .screen_width = 640, .screen_height = 200, .bits_per_pixel = 1,
     .plane_count = 4, .line_stride = 80, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0x400, .window = WINDOW_EGA_VGA, .show_line = show_line_planar,
     .grab_line = grab_line_planar, .default_registers = DEFAULTS_200_LINE},
    {.mode = MONOCHROME_MODE, .layout = LAYOUT_PLANAR, .screen_width = 640, .screen_height = 350, .bits_per_pixel = 1,
     .plane_count = 4, .line_stride = 80, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0x800, .window = WINDOW_EGA_VGA, .show_line = show_line_planar,
     .grab_line = grab_line_planar, .default_registers = DEFAULTS_MONOCHROME},
    {.mode = 16, .layout = LAYOUT_PLANAR, .screen_width = 640, .screen_height = 350, .bits_per_pixel = 1,
     .plane_count = 4, .line_stride = 80, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0x800, .window = WINDOW_EGA_VGA, .show_line = show_line_planar,
     .grab_line = grab_line_planar, .default_registers = DEFAULTS_350_LINE},
    {.mode = 17, .layout = LAYOUT_PLANAR, .screen_width = 640, .screen_height = 480, .bits_per_pixel = 1,
     .plane_count = 1, .line_stride = 80, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0, .window = WINDOW_EGA_VGA, .show_line = show_line_planar, .grab_line = grab_line_planar},
    {.mode = 18, .layout = LAYOUT_PLANAR, .screen_width = 640, .screen_height = 480, .bits_per_pixel = 1,
     .plane_count = 4, .line_stride = 80, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0, .window = WINDOW_EGA_VGA, .show_line = show_line_planar, .grab_line = grab_line_planar},
    {.mode = VGA256_MODE, .layout = LAYOUT_VGA256, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 8,
     .plane_count = 1, .line_stride = 320, .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA,
     .page_paragraphs = 0, .window = WINDOW_EGA_VGA, .show_line = show_line_vga256, .grab_line = grab_line_vga256},
    {.mode = HERCULES_MODE, .layout = LAYOUT_HERCULES, .screen_width = 720, .screen_height = 348,
     .bits_per_pixel = 1, .plane_count = 1, .line_stride = 90, .bank_count = 4, .bank_size = BANK_SIZE,
     .segment = VIDEO_SEGMENT_HERCULES, .page_paragraphs = 0x800, .window = WINDOW_HERCULES,
     .show_line = show_line_herc, .grab_line = grab_line_herc},
};
// clang-format on

// The row of `mode`, or null for a mode the kit does not support.
inline const VideoMode* find_video_mode(int16_t mode) {
    for (const VideoMode& row : VIDEO_MODES) {
        if (row.mode == mode) {
            return &row;
        }
    }
    return nullptr;
}

// The first row of a layout whose modes all share one line geometry
// (every layout but the planar one).
inline const VideoMode* layout_row(VideoLayout layout) {
    for (const VideoMode& row : VIDEO_MODES) {
        if (row.layout == layout) {
            return &row;
        }
    }
    return nullptr;
}

// The segment of `page` (page_paragraphs per page), modulo 10000h.
inline uint16_t video_page_paragraphs(const VideoMode* row, int16_t page) {
    return static_cast<uint16_t>(static_cast<uint16_t>(page) * row->page_paragraphs);
}

// 1 when `line` is a line of the screen (0 to screen_height - 1).
inline int video_line_on_screen(const VideoMode* row, int16_t line) { return line >= 0 && line < row->screen_height; }

// The offset of screen line `line` (0 or more) from the page's segment,
// every sum and product modulo 10000h as 16-bit address arithmetic has it.
inline uint16_t video_line_offset(const VideoMode* row, uint16_t window_offset, int16_t line) {
    const uint16_t n = static_cast<uint16_t>(line);
    return static_cast<uint16_t>(window_offset + (n % row->bank_count) * row->bank_size +
                                 (n / row->bank_count) * row->line_stride);
}

// The BIOS's record of the current mode (0040:0049h). The planar modes share
// their handlers, which learn the mode's stride and height from it.
inline int16_t bios_current_mode() {
    uint8_t mode = 0;
    far_copy(host_pointer(&mode), far_pointer(BDA_SEGMENT, BDA_VIDEO_MODE), 1);
    return mode;
}
