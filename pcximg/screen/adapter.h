// What the library needs of the PC video adapter, its BIOS and the graphics
// library: mode sets, palette calls, interrupt 10h, port writes, far copies,
// the far-pointer access to the BIOS data area, and far memory the BIOS can
// address. The rest of the library reaches the PC through this header only.
#pragma once

#include <cstdint>

#include "pc/bios/bios_data_area.h"
#include "pc/bios/int10.h"
#include "pc/far_heap.h"
#include "pc/far_pointer.h"
#include "pc/video/video.h" // CardKind: the cards the emulated PC can hold
#include "pcximg/screen/video_modes.h"

// The start-up modes, and the code that asks set_display_mode for them.
inline constexpr int16_t DEFAULT_MODE = -1;
inline constexpr int16_t COLOUR_TEXT_MODE = 3;
inline constexpr int16_t MONO_TEXT_MODE = 7;

inline constexpr uint16_t PORT_SEQUENCER = 0x3C4;
inline constexpr uint16_t PORT_GRAPHICS = 0x3CE;
inline constexpr uint8_t SEQUENCER_MAP_MASK = 0x02;
inline constexpr uint8_t GRAPHICS_READ_MAP_SELECT = 0x04;
inline constexpr uint8_t GRAPHICS_MODE = 0x05;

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
// Interrupt 10h with a register block that receives the registers on return.
void int10_call(Int10Registers* registers);
// 1 when the adapter is a VGA (interrupt 10h AH=1Bh answers, which only a
// VGA's BIOS does), else 0. Its buffer is on the stack, so that running out
// of memory never makes a VGA look like an older adapter. Changes nothing on
// the screen.
int adapter_is_vga();
// The BIOS's record of the current mode (0040:0049h).
int16_t current_video_mode();
// The library's name for the card the emulated PC holds.
AdapterKind adapter_kind_of_card(CardKind card);
// Low byte to port, high byte to port + 1.
void port_write_word(uint16_t port, uint16_t value);
// Copies count bytes between far addresses; 0 copies nothing.
void far_copy(FarPtr destination, FarPtr source, uint16_t count);
// The far pointer stored at a far address (offset word first), and its store.
FarPtr read_far_pointer(FarPtr address);
void write_far_pointer(FarPtr address, FarPtr value);
