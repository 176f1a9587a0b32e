// What programs and the library's users need of the PC video adapter: the
// mode set, the palette calls of the graphics library, the VGA test and the
// BIOS's current mode. It names nothing of the PC's own interface; the
// screen room's own files reach the PC through pcximg/screen/pc_access.h.
#pragma once

#include <cstdint>

namespace pcximg {

// The start-up modes, and the code that asks set_display_mode for them.
inline constexpr int16_t DEFAULT_MODE = -1;
inline constexpr int16_t COLOUR_TEXT_MODE = 3;
inline constexpr int16_t MONO_TEXT_MODE = 7;

// Sets a video mode (4-6, 13-19, 255) or, with DEFAULT_MODE, the start-up
// mode. Nonzero when the adapter is now in the mode, else 0.
int set_display_mode(int16_t mode);
// Sets every palette entry of the current mode from 00BBGGRRh values with
// 6-bit components: 16 in modes 13-18 (pixel value i shows colour i), 256 in
// mode 19. The result carries no meaning.
int remap_all_palette(const uint32_t* colours);
// Modes 4 and 5: bit 0 the colour set, bit 1 the intensity; the background
// stays. The result carries no meaning.
int select_cga_palette(int number);
// 1 when the adapter is a VGA (interrupt 10h AH=1Bh answers, which only a
// VGA's BIOS does), else 0. Its buffer is on the stack, so that running out
// of memory never makes a VGA look like an older adapter. Changes nothing on
// the screen.
int adapter_is_vga();
// The BIOS's record of the current mode (0040:0049h).
int16_t current_video_mode();

} // namespace pcximg
