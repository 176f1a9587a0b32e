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
#include "pc/video/video.h" // AdapterKind: the adapters the kit knows

// Video modes: BIOS mode numbers, and the library's own code for Hercules.
inline constexpr int16_t DEFAULT_MODE = -1;    // the start-up mode
inline constexpr int16_t COLOUR_TEXT_MODE = 3; // the start-up modes
inline constexpr int16_t MONO_TEXT_MODE = 7;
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

inline constexpr uint16_t PORT_SEQUENCER = 0x3C4;
inline constexpr uint16_t PORT_GRAPHICS = 0x3CE;
inline constexpr uint8_t SEQUENCER_MAP_MASK = 0x02;
inline constexpr uint8_t GRAPHICS_READ_MAP_SELECT = 0x04;
inline constexpr uint8_t GRAPHICS_MODE = 0x05;

inline constexpr int STATE_INFORMATION_SIZE = 64; // the AH=1Bh buffer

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
// Interrupt 10h AH=1Bh into a buffer of STATE_INFORMATION_SIZE bytes: 1
// when the BIOS answers it, which only a VGA's does, else 0.
int vga_bios_answers(void* state_buffer);
// Low byte to port, high byte to port + 1.
void port_write_word(uint16_t port, uint16_t value);
// Copies count bytes between far addresses; 0 copies nothing.
void far_copy(FarPtr destination, FarPtr source, uint16_t count);
// The far pointer stored at a far address (offset word first), and its store.
FarPtr read_far_pointer(FarPtr address);
void write_far_pointer(FarPtr address, FarPtr value);
