// The fixed screen geometry of every video mode the kit supports, in one
// table that the display and capture sides share: screen size, the layout
// of a line in video memory, pages and the window the mode owns.
#pragma once

#include <cstdint>

#include "pc/memory.h"
#include "pcximg/adapter.h"
#include "pcximg/video_window.h"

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
    uint8_t plane_count;      // planes of a picture in the mode (15: planes 0 and 2 as two)
    uint16_t line_stride;     // bytes from one line to the next inside a bank or plane
    uint16_t bank_count;      // interleaved banks: line n lies in bank n mod bank_count
    uint16_t bank_size;       // bytes from one bank to the next
    uint16_t segment;         // video segment of page 0
    uint16_t page_paragraphs; // paragraphs from one page to the next; 0: the mode has one page
    VideoWindow window;       // the only video memory the mode may touch
};

inline constexpr uint16_t BANK_SIZE = 0x2000;

// Mode 13 keeps the BIOS layout of 40 bytes a line, on both sides.
inline constexpr VideoMode VIDEO_MODES[] = {
    {4, LAYOUT_CGA, 320, 200, 2, 1, 80, 2, BANK_SIZE, VIDEO_SEGMENT_CGA, 0, WINDOW_CGA},
    {5, LAYOUT_CGA, 320, 200, 2, 1, 80, 2, BANK_SIZE, VIDEO_SEGMENT_CGA, 0, WINDOW_CGA},
    {6, LAYOUT_CGA, 640, 200, 1, 1, 80, 2, BANK_SIZE, VIDEO_SEGMENT_CGA, 0, WINDOW_CGA},
    {13, LAYOUT_PLANAR, 320, 200, 1, 4, 40, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0x200, WINDOW_EGA_VGA},
    {14, LAYOUT_PLANAR, 640, 200, 1, 4, 80, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0x400, WINDOW_EGA_VGA},
    {15, LAYOUT_PLANAR, 640, 350, 1, 2, 80, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0x800, WINDOW_EGA_VGA},
    {16, LAYOUT_PLANAR, 640, 350, 1, 4, 80, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0x800, WINDOW_EGA_VGA},
    {17, LAYOUT_PLANAR, 640, 480, 1, 1, 80, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0, WINDOW_EGA_VGA},
    {18, LAYOUT_PLANAR, 640, 480, 1, 4, 80, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0, WINDOW_EGA_VGA},
    {19, LAYOUT_VGA256, 320, 200, 8, 1, 320, 1, 0, VIDEO_SEGMENT_EGA_VGA, 0, WINDOW_EGA_VGA},
    {HERCULES_MODE, LAYOUT_HERCULES, 720, 348, 1, 1, 90, 4, BANK_SIZE, VIDEO_SEGMENT_HERCULES, 0x800,
     WINDOW_HERCULES},
};

// The row of `mode`, or null for a mode the kit does not support.
inline const VideoMode* find_video_mode(int16_t mode) {
    for (const VideoMode& row : VIDEO_MODES) {
        if (row.mode == mode) {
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
inline int video_line_on_screen(const VideoMode* row, int16_t line) {
    return line >= 0 && line < row->screen_height;
}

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
