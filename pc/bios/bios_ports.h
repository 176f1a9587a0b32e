// How the BIOS programs the EGA and VGA: through their ports, as the IBM
// BIOS does, so each register's rules stay the card's own.
#pragma once

#include <cstdint>

namespace pcximg::pc {

// An indexed register: the index to `index_port`, the value to the port after it.
void bios_write_indexed(uint16_t index_port, uint8_t index, uint8_t value);
// Attribute Controller registers first..first+count-1 from `values`, with
// the palette opened for the writes and locked again (picture on) after
// them; the flip-flop is left at index.
void bios_write_attributes(uint8_t first, const uint8_t* values, int count);
// VGA DAC entries first..first+count-1 from red, green, blue triples
// (wrapping from entry FFh to 00h, as the DAC's own index does).
void bios_write_dac(uint8_t first, const uint8_t* rgb, int count);

} // namespace pcximg::pc
