// The video modes the kit supports, in one table of plain data that every
// room reads: the display and capture sides for the screen geometry and
// the palette registers a mode set loads, the conversion for the screen
// and the monitor, and the programs for their mode checks and usage texts.
// Nothing here reaches the PC; a new mode is one new row.
#pragma once

#include <cstdint>

#include "pcximg/screen/video_window.h"

namespace pcximg {

// The adapters the library knows. The emulated PC has its own list of the
// cards it can hold; pcximg/screen/adapter.cpp alone maps between the two.
enum class AdapterKind : uint8_t { VGA, EGA, CGA, HERCULES };

// How a line of a mode lies in video memory; the display and capture sides
// each have one line handler per layout.
enum class VideoLayout : uint8_t {
    CGA,      // 4-6: packed pixels in two interleaved 8 KB banks at B800h
    PLANAR,   // 13-18: bit planes behind A000h, one Map Mask write per plane
    VGA256,   // 19: one byte a pixel at A000h
    HERCULES, // 255: packed pixels in four interleaved 8 KB banks at B000h
};

// Video modes: BIOS mode numbers, and the library's own code for Hercules.
inline constexpr int16_t FIRST_CGA_MODE = 4; // 4 and 5: 320 x 200 in four colours
inline constexpr int16_t LAST_CGA_4_COLOUR_MODE = 5;
inline constexpr int16_t CGA_TWO_COLOUR_MODE = 6; // its one colour is fixed
inline constexpr int16_t LAST_CGA_MODE = 6;
inline constexpr int16_t FIRST_PLANAR_MODE = 13; // 13-18: 16 palette registers
inline constexpr int16_t LAST_PLANAR_MODE = 18;
inline constexpr int16_t VGA256_MODE = 19;    // 256 DAC colours, its palette a file trailer
inline constexpr int16_t HERCULES_MODE = 255; // the library's code for Hercules 720 x 348

inline constexpr uint16_t VIDEO_SEGMENT_EGA_VGA = 0xA000;
inline constexpr uint16_t VIDEO_SEGMENT_CGA = 0xB800;
inline constexpr uint16_t VIDEO_SEGMENT_HERCULES = 0xB000;

// A set of adapters: bit k for the AdapterKind of value k.
inline constexpr uint8_t adapter_bit(AdapterKind adapter) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(adapter));
}

inline constexpr uint8_t ADAPTERS_CGA_EGA_VGA =
    adapter_bit(AdapterKind::CGA) | adapter_bit(AdapterKind::EGA) | adapter_bit(AdapterKind::VGA);
inline constexpr uint8_t ADAPTERS_EGA_VGA = adapter_bit(AdapterKind::EGA) | adapter_bit(AdapterKind::VGA);
inline constexpr uint8_t ADAPTERS_VGA = adapter_bit(AdapterKind::VGA);
inline constexpr uint8_t ADAPTERS_HERCULES = adapter_bit(AdapterKind::HERCULES);

struct VideoMode {
    int16_t mode;
    VideoLayout layout;
    int16_t screen_width;     // pixels; also the widest picture the mode shows
    int16_t screen_height;    // lines
    uint8_t bits_per_pixel;   // of one plane
    uint8_t plane_count;      // planes of a picture in the mode (15: all four, of which it shows 0 and 2)
    uint8_t adapters;         // the adapters that have the mode (adapter_bit)
    uint16_t colour_count;    // colours on the screen at once
    uint16_t line_stride;     // bytes from one line to the next inside a bank or plane
    uint16_t bank_count;      // interleaved banks: line n lies in bank n mod bank_count
    uint16_t bank_size;       // bytes from one bank to the next
    uint16_t segment;         // video segment of page 0
    uint16_t page_paragraphs; // paragraphs from one page to the next; 0: the mode has one page
    VideoWindow window;       // the only video memory the mode may touch
    // What a non-VGA adapter's palette registers hold after the mode set,
    // when no save area recorded them; null: all 0 (and not a planar mode).
    const uint8_t* default_registers = nullptr;
    // An EGA monitor reads the palette codes as rgbRGB, as it does at 350
    // lines (and as the VGA's 480-line modes are taken); else as RGB and
    // intensity, the CGA's colours.
    bool six_bit_colour_codes = false;
    bool monochrome_monitor = false; // shows levels of grey only
    bool colour_burst_off = false;   // the CGA's composite output shows greys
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
    {.mode = 4, .layout = VideoLayout::CGA, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 2,
     .plane_count = 1, .adapters = ADAPTERS_CGA_EGA_VGA, .colour_count = 4, .line_stride = 80, .bank_count = 2,
     .bank_size = BANK_SIZE, .segment = VIDEO_SEGMENT_CGA, .page_paragraphs = 0, .window = WINDOW_CGA},
    {.mode = 5, .layout = VideoLayout::CGA, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 2,
     .plane_count = 1, .adapters = ADAPTERS_CGA_EGA_VGA, .colour_count = 4, .line_stride = 80, .bank_count = 2,
     .bank_size = BANK_SIZE, .segment = VIDEO_SEGMENT_CGA, .page_paragraphs = 0, .window = WINDOW_CGA,
     .colour_burst_off = true},
    {.mode = CGA_TWO_COLOUR_MODE, .layout = VideoLayout::CGA, .screen_width = 640, .screen_height = 200,
     .bits_per_pixel = 1, .plane_count = 1, .adapters = ADAPTERS_CGA_EGA_VGA, .colour_count = 2, .line_stride = 80,
     .bank_count = 2, .bank_size = BANK_SIZE, .segment = VIDEO_SEGMENT_CGA, .page_paragraphs = 0,
     .window = WINDOW_CGA},
    {.mode = 13, .layout = VideoLayout::PLANAR, .screen_width = 320, .screen_height = 200, .bits_per_pixel = 1,
     .plane_count = 4, .adapters = ADAPTERS_EGA_VGA, .colour_count = 16, .line_stride = 40, .bank_count = 1,
     .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0x200, .window = WINDOW_EGA_VGA,
     .default_registers = DEFAULTS_200_LINE},
    {.mode = 14, .layout = VideoLayout::PLANAR, .screen_width = 640, .screen_height = 200, .bits_per_pixel = 1,
     .plane_count = 4, .adapters = ADAPTERS_EGA_VGA, .colour_count = 16, .line_stride = 80, .bank_count = 1,
     .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0x400, .window = WINDOW_EGA_VGA,
     .default_registers = DEFAULTS_200_LINE},
    {.mode = MONOCHROME_MODE, .layout = VideoLayout::PLANAR, .screen_width = 640, .screen_height = 350,
     .bits_per_pixel = 1, .plane_count = 4, .adapters = ADAPTERS_EGA_VGA, .colour_count = 2, .line_stride = 80,
     .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0x800,
     .window = WINDOW_EGA_VGA, .default_registers = DEFAULTS_MONOCHROME, .six_bit_colour_codes = true,
     .monochrome_monitor = true},
    {.mode = 16, .layout = VideoLayout::PLANAR, .screen_width = 640, .screen_height = 350, .bits_per_pixel = 1,
     .plane_count = 4, .adapters = ADAPTERS_EGA_VGA, .colour_count = 16, .line_stride = 80, .bank_count = 1,
     .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0x800, .window = WINDOW_EGA_VGA,
     .default_registers = DEFAULTS_350_LINE, .six_bit_colour_codes = true},
    {.mode = 17, .layout = VideoLayout::PLANAR, .screen_width = 640, .screen_height = 480, .bits_per_pixel = 1,
     .plane_count = 1, .adapters = ADAPTERS_VGA, .colour_count = 2, .line_stride = 80, .bank_count = 1, .bank_size = 0,
     .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0, .window = WINDOW_EGA_VGA,
     .six_bit_colour_codes = true},
    {.mode = 18, .layout = VideoLayout::PLANAR, .screen_width = 640, .screen_height = 480, .bits_per_pixel = 1,
     .plane_count = 4, .adapters = ADAPTERS_VGA, .colour_count = 16, .line_stride = 80, .bank_count = 1, .bank_size = 0,
     .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0, .window = WINDOW_EGA_VGA,
     .six_bit_colour_codes = true},
    {.mode = VGA256_MODE, .layout = VideoLayout::VGA256, .screen_width = 320, .screen_height = 200,
     .bits_per_pixel = 8, .plane_count = 1, .adapters = ADAPTERS_VGA, .colour_count = 256, .line_stride = 320,
     .bank_count = 1, .bank_size = 0, .segment = VIDEO_SEGMENT_EGA_VGA, .page_paragraphs = 0,
     .window = WINDOW_EGA_VGA},
    {.mode = HERCULES_MODE, .layout = VideoLayout::HERCULES, .screen_width = 720, .screen_height = 348,
     .bits_per_pixel = 1, .plane_count = 1, .adapters = ADAPTERS_HERCULES, .colour_count = 2, .line_stride = 90,
     .bank_count = 4, .bank_size = BANK_SIZE, .segment = VIDEO_SEGMENT_HERCULES, .page_paragraphs = 0x800,
     .window = WINDOW_HERCULES, .monochrome_monitor = true},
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

// 1 when `adapter` has the row's mode.
inline int mode_on_adapter(const VideoMode* row, AdapterKind adapter) {
    return (row->adapters & adapter_bit(adapter)) != 0;
}

// 1 for a mode the BIOS sets by its number (every mode but the library's
// code for Hercules): the modes the programs take.
inline int is_bios_mode(const VideoMode* row) { return row->layout != VideoLayout::HERCULES; }

// The segment of `page` (page_paragraphs per page), modulo 10000h.
inline uint16_t video_page_paragraphs(const VideoMode* row, int16_t page) {
    return static_cast<uint16_t>(static_cast<uint16_t>(page) * row->page_paragraphs);
}

// 1 when `line` is a line of the screen (0 to screen_height - 1).
inline int video_line_on_screen(const VideoMode* row, int16_t line) { return line >= 0 && line < row->screen_height; }

// The offset of screen line `line` (0 or more) from the page's segment,
// every sum and product modulo 10000h as 16-bit address arithmetic has it.
inline uint16_t video_line_offset(const VideoMode* row, int16_t line) {
    const uint16_t n = static_cast<uint16_t>(line);
    return static_cast<uint16_t>((n % row->bank_count) * row->bank_size + (n / row->bank_count) * row->line_stride);
}

} // namespace pcximg
