// The BIOS's port sequences for the EGA/VGA registers.
#include "pc/bios/bios_ports.h"

#include "pc/video/ega_vga.h"
#include "pc/video_bus.h"

namespace pcximg::pc {

void bios_write_indexed(uint16_t index_port, uint8_t index, uint8_t value) {
    port_write_byte(index_port, index);
    port_write_byte(static_cast<uint16_t>(index_port + 1), value);
}

void bios_write_attributes(uint8_t first, const uint8_t* values, int count) {
    // Reading the status port puts the attribute flip-flop back to index, so the first write below
    // is taken as an index whatever was written before.
    port_read_byte(PORT_STATUS_COLOUR);
    for (int i = 0; i < count; ++i) {
        port_write_byte(PORT_ATTRIBUTE, static_cast<uint8_t>(first + i));
        port_write_byte(PORT_ATTRIBUTE, values[i]);
    }
    port_write_byte(PORT_ATTRIBUTE, ATTRIBUTE_PALETTE_LOCKED);
    // The write above was an index without data, so the flip-flop now expects data; this read
    // returns it to index.
    port_read_byte(PORT_STATUS_COLOUR);
}

void bios_write_dac(uint8_t first, const uint8_t* rgb, int count) {
    // The index is written once because the DAC moves to the next entry itself after each third
    // data byte.
    port_write_byte(PORT_DAC_WRITE_INDEX, first);
    for (int i = 0; i < count * 3; ++i) {
        port_write_byte(PORT_DAC_DATA, rgb[i]);
    }
}

} // namespace pcximg::pc
