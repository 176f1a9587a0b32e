// Interrupt 10h AH=0Bh, set colour palette: BH=00h the background (border,
// or foreground in the CGA's 640 x 200) and intensity, BH<>00h the
// 320 x 200 colour set. The PC BIOS only keeps 0040:0066h and writes it to
// the colour select port; the IBM EGA and VGA BIOS translate it into
// palette registers, with the side effects their code has.
#include "pc/bios/bios_colour.h"

#include "pc/bios/bda_access.h"
#include "pc/bios/bios_ports.h"
#include "pc/bios/bios_save_area.h"
#include "pc/video/mode_table.h"
#include "pc/video_bus.h"

namespace pcximg::pc {

namespace {

constexpr uint8_t COLOUR_BITS = 0x1F; // background 0-3, intensity 4
constexpr uint8_t KEPT_BITS = 0xE0;
constexpr uint8_t INTENSITY = 0x10;
constexpr uint8_t PALETTE_SELECT = 0x20;
constexpr uint16_t COLOUR_SELECT_OFFSET = 5; // 3x9h = CRTC port + 5

uint8_t with_colour(uint8_t old, uint8_t bl) { return static_cast<uint8_t>((old & KEPT_BITS) | (bl & COLOUR_BITS)); }

uint8_t with_palette(uint8_t old, uint8_t bl) {
    return static_cast<uint8_t>((old & ~PALETTE_SELECT) | ((bl & 1) ? PALETTE_SELECT : 0));
}

void pc_bios_set_colour(const Int10Registers* registers) {
    const uint8_t old = bda_byte(BDA_COLOUR_SELECT);
    const uint8_t value = registers->bh == 0 ? with_colour(old, registers->bl) : with_palette(old, registers->bl);
    bda_set_byte(BDA_COLOUR_SELECT, value);
    port_write_byte(static_cast<uint16_t>(bda_word(BDA_CRTC_PORT) + COLOUR_SELECT_OFFSET), value);
}

void set_palette_register(uint8_t index, uint8_t value) {
    bios_write_attributes(index, &value, 1);
    save_area_store(index, value);
}

void set_overscan(uint8_t value) {
    bios_write_attributes(ATTRIBUTE_OVERSCAN, &value, 1);
    save_area_store(SAVE_OVERSCAN, value);
}

// Registers 1-3 as green/red/brown (02, 04, 06) or cyan/magenta/white
// (03, 05, 07), plus 10h for the bright set.
void set_cga_colours(uint8_t colour_select) {
    const uint8_t q =
        static_cast<uint8_t>((colour_select & INTENSITY) | 0x02 | ((colour_select & PALETTE_SELECT) ? 1 : 0));
    for (uint8_t i = 0; i < 3; ++i) {
        set_palette_register(static_cast<uint8_t>(1 + i), static_cast<uint8_t>(q + 2 * i));
    }
}

// The EGA runs its text modes on an enhanced colour display at 350 lines,
// where the BIOS leaves the border alone.
bool border_follows_background() { return the_machine.adapter == CARD_VGA; }

void ega_vga_set_colour(const Int10Registers* registers) {
    if (bda_word(BDA_CRTC_PORT) == CRTC_PORT_MONO) {
        return;
    }
    const bool text = !mode_is_graphics(mode_setup(the_machine.adapter, the_machine.mode));
    const uint8_t old = bda_byte(BDA_COLOUR_SELECT);
    if (registers->bh == 0) {
        const uint8_t colour_select = with_colour(old, registers->bl);
        bda_set_byte(BDA_COLOUR_SELECT, colour_select);
        // The 16-colour value as a 200-line palette code: bit 3 becomes the intensity bit 4.
        const uint8_t code = static_cast<uint8_t>((registers->bl & 0x07) | ((registers->bl & 0x08) << 1));
        if (text) {
            if (border_follows_background()) {
                set_overscan(code);
            }
            return;
        }
        set_palette_register(0, code);
        set_overscan(code);
        set_cga_colours(colour_select);
        return;
    }
    if (text) {
        return;
    }
    const uint8_t colour_select = with_palette(old, registers->bl);
    bda_set_byte(BDA_COLOUR_SELECT, colour_select);
    set_cga_colours(colour_select);
}

} // namespace

void bios_set_colour(Int10Registers* registers) {
    if (ega_vga_installed()) {
        ega_vga_set_colour(registers);
    } else {
        pc_bios_set_colour(registers);
    }
}

} // namespace pcximg::pc
