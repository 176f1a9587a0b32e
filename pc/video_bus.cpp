// The address and I/O decoding that hands each video memory access and
// each port to the installed adapter.
#include "pc/video_bus.h"

#include "pc/machine.h"
#include "pc/video/mode_table.h"

namespace pcximg::pc {

namespace {

// Empty range: first equals end, so a test of first <= address < end fails for any address.
constexpr AddressRange NO_WINDOW{VIDEO_MEMORY_START, VIDEO_MEMORY_START};

} // namespace

// Looks the window up again at each call, so it follows a change of adapter or mode with nothing
// to refresh.
AddressRange current_video_window() {
    const ModeSetup* setup = mode_setup(the_machine.adapter, the_machine.mode);
    // A mode with no setup for this adapter owns no window.
    return setup != nullptr ? setup->window : NO_WINDOW;
}

uint8_t video_read_byte(uint32_t linear) {
    // EGA and VGA share one model and its state, ega_vga.
    switch (the_machine.adapter) {
    case CARD_VGA:
    case CARD_EGA: return ega_vga_read_byte(&the_machine.ega_vga, linear);
    case CARD_CGA: return cga_read_byte(&the_machine.cga, linear);
    case CARD_HERCULES: return hercules_read_byte(&the_machine.hercules, linear);
    }
    // Reached when the adapter value is none of the four cards.
    return EMPTY_BUS;
}

void video_write_byte(uint32_t linear, uint8_t value) {
    switch (the_machine.adapter) {
    case CARD_VGA:
    case CARD_EGA: ega_vga_write_byte(&the_machine.ega_vga, linear, value); break;
    case CARD_CGA: cga_write_byte(&the_machine.cga, linear, value); break;
    case CARD_HERCULES: hercules_write_byte(&the_machine.hercules, linear, value); break;
    }
}

void video_read_block(uint32_t linear, uint8_t* bytes, uint32_t count) {
    // The EGA and VGA model takes the whole range in one call; the other cards go through the
    // single-byte path below, in ascending address order.
    if (ega_vga_installed()) {
        ega_vga_read_block(&the_machine.ega_vga, linear, bytes, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = video_read_byte(linear + i);
    }
}

void video_write_block(uint32_t linear, const uint8_t* bytes, uint32_t count) {
    if (ega_vga_installed()) {
        ega_vga_write_block(&the_machine.ega_vga, linear, bytes, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        video_write_byte(linear + i, bytes[i]);
    }
}

void port_write_byte(uint16_t port, uint8_t value) {
    switch (the_machine.adapter) {
    case CARD_VGA:
    case CARD_EGA:
        // Ports outside the EGA/VGA range are dropped here, while the CGA and Hercules models
        // receive whatever port was written and decode it themselves.
        if (port >= EGA_VGA_PORT_FIRST && port <= EGA_VGA_PORT_LAST) {
            ega_vga_port_write(&the_machine.ega_vga, port, value);
        }
        break;
    case CARD_CGA: cga_port_write(&the_machine.cga, port, value); break;
    case CARD_HERCULES: hercules_port_write(&the_machine.hercules, port, value); break;
    }
}

uint8_t port_read_byte(uint16_t port) {
    // No range test on this side: the EGA/VGA model sees any port number.
    return ega_vga_installed() ? ega_vga_port_read(&the_machine.ega_vga, port) : EMPTY_BUS;
}

} // namespace pcximg::pc
