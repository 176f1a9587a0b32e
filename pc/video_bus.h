// The video bus of the emulated PC: video memory accesses and I/O ports
// handed to whichever adapter is installed (ports nobody decodes ignore
// writes and read FFh; so do addresses the adapter does not decode).
#pragma once

#include <cstdint>

#include "pc/video/video.h"

namespace pcximg::pc {

// The window the current mode owns: accesses elsewhere in A0000h-BFFFFh
// are faults of the system's code.
AddressRange current_video_window();

// A CPU byte access at a linear address inside A0000h-BFFFFh.
uint8_t video_read_byte(uint32_t linear);
void video_write_byte(uint32_t linear, uint8_t value);
// The same for count consecutive bytes, lowest address first, as REP MOVSB
// makes them; the range lies inside A0000h-BFFFFh.
void video_read_block(uint32_t linear, uint8_t* bytes, uint32_t count);
void video_write_block(uint32_t linear, const uint8_t* bytes, uint32_t count);

// OUT and IN of one byte.
void port_write_byte(uint16_t port, uint8_t value);
uint8_t port_read_byte(uint16_t port);

} // namespace pcximg::pc
