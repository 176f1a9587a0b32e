// The screen room's own way into the PC, beside the public adapter calls:
// interrupt 10h, port writes, far copies, the far-pointer access to the
// BIOS data area, and far memory the BIOS can address. Only the screen
// room's files (and the tests of the PC under the library) include it, and
// it is not installed: only this header and adapter.cpp include the PC's
// headers.
#pragma once

#include <cstdint>

#include "pc/bios/bios_data_area.h"
#include "pc/bios/int10.h"
#include "pc/far_heap.h"
#include "pc/far_pointer.h"
#include "pc/video/video.h" // CardKind: the cards the emulated PC can hold
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/video_modes.h"

namespace pcximg {

inline constexpr uint16_t PORT_SEQUENCER = 0x3C4;
inline constexpr uint16_t PORT_GRAPHICS = 0x3CE;
inline constexpr uint8_t SEQUENCER_MAP_MASK = 0x02;
inline constexpr uint8_t GRAPHICS_READ_MAP_SELECT = 0x04;
inline constexpr uint8_t GRAPHICS_MODE = 0x05;

// Interrupt 10h with a register block that receives the registers on return.
void int10_call(pc::Int10Registers* registers);
// The library's name for the card the emulated PC holds.
AdapterKind adapter_kind_of_card(pc::CardKind card);
// Low byte to port, high byte to port + 1.
void port_write_word(uint16_t port, uint16_t value);
// Copies count bytes between far addresses; 0 copies nothing.
void far_copy(pc::FarPtr destination, pc::FarPtr source, uint16_t count);
// The far pointer stored at a far address (offset word first), and its store.
pc::FarPtr read_far_pointer(pc::FarPtr address);
void write_far_pointer(pc::FarPtr address, pc::FarPtr value);

} // namespace pcximg
