// Interrupt 10h AH=10h: palette registers (EGA and VGA) and DAC (VGA),
// written through the card's ports. Each palette register the BIOS sets is
// also stored in the dynamic save area when the current save pointer table
// names one.
#include "pc/bios/bios_palette.h"

#include "pc/bios/bios_data_area.h"
#include "pc/bios/bios_ports.h"
#include "pc/bios/bios_save_area.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"

namespace pcximg::pc {

namespace {

const EgaVgaState& card() { return the_machine.ega_vga; }

bool vga() { return the_machine.adapter == CARD_VGA; }

// The IBM VGA BIOS refuses AX=1000h and AX=1002h in mode 13h, so the
// identity mapping of the 256-colour mode stays.
bool palette_calls_refused() { return vga() && the_machine.mode == MODE_VGA256; }

void set_palette_register(const Int10Registers* registers) {
    const uint8_t index = registers->bl;
    const uint8_t last = vga() ? ATTRIBUTE_COLOUR_SELECT : ATTRIBUTE_PANNING;
    if (palette_calls_refused() || index > last) {
        return;
    }
    bios_write_attributes(index, &registers->bh, 1);
    save_area_store(index, registers->bh);
}

// The border goes to save area byte 11h (not 10h), as both IBM BIOSes do.
void set_border(const Int10Registers* registers) {
    bios_write_attributes(ATTRIBUTE_OVERSCAN, &registers->bh, 1);
    save_area_store(SAVE_BORDER, registers->bh);
}

void set_all_palette(const Int10Registers* registers) {
    if (palette_calls_refused()) {
        return;
    }
    uint8_t table[SAVED_PALETTE_BYTES];
    memory_copy(host_pointer(table), es_plus(registers->es, registers->dx), sizeof table);
    bios_write_attributes(0, table, PALETTE_REGISTERS);
    bios_write_attributes(ATTRIBUTE_OVERSCAN, &table[SAVE_OVERSCAN], 1);
    for (int i = 0; i < SAVED_PALETTE_BYTES; ++i) {
        save_area_store(static_cast<uint8_t>(i), table[i]);
    }
}

void read_all_palette(const Int10Registers* registers) {
    uint8_t table[SAVED_PALETTE_BYTES];
    for (int i = 0; i < PALETTE_REGISTERS; ++i) {
        table[i] = card().palette[i];
    }
    table[SAVE_OVERSCAN] = card().overscan;
    memory_copy(es_plus(registers->es, registers->dx), host_pointer(table), sizeof table);
}

uint16_t bx(const Int10Registers* registers) { return static_cast<uint16_t>(registers->bh << 8 | registers->bl); }

void set_dac_entry(const Int10Registers* registers) {
    const uint8_t rgb[3] = {static_cast<uint8_t>(registers->dx >> 8), static_cast<uint8_t>(registers->cx >> 8),
                            static_cast<uint8_t>(registers->cx)};
    bios_write_dac(static_cast<uint8_t>(bx(registers)), rgb, 1);
}

// Blocks wrap from entry FFh to entry 00h, as the DAC's own index does;
// the buffer is moved 256 entries at a time.
void set_dac_block(const Int10Registers* registers) {
    uint8_t rgb[DAC_ENTRIES * 3];
    for (uint32_t done = 0; done < registers->cx;) {
        const uint32_t count = registers->cx - done < DAC_ENTRIES ? registers->cx - done : DAC_ENTRIES;
        const FarPtr source = es_plus(registers->es, static_cast<uint16_t>(registers->dx + done * 3));
        memory_copy(host_pointer(rgb), source, static_cast<uint16_t>(count * 3));
        bios_write_dac(static_cast<uint8_t>(bx(registers) + done), rgb, static_cast<int>(count));
        done += count;
    }
}

void read_dac_block(const Int10Registers* registers) {
    uint8_t rgb[DAC_ENTRIES * 3];
    for (uint32_t done = 0; done < registers->cx;) {
        const uint32_t count = registers->cx - done < DAC_ENTRIES ? registers->cx - done : DAC_ENTRIES;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = card().dac[(bx(registers) + done + i) % DAC_ENTRIES];
            for (int c = 0; c < 3; ++c) {
                rgb[i * 3 + c] = entry[c];
            }
        }
        const FarPtr destination = es_plus(registers->es, static_cast<uint16_t>(registers->dx + done * 3));
        memory_copy(destination, host_pointer(rgb), static_cast<uint16_t>(count * 3));
        done += count;
    }
}

} // namespace

void bios_palette_function(Int10Registers* registers) {
    switch (registers->al) {
    case PALETTE_SET_REGISTER: set_palette_register(registers); break;
    case PALETTE_SET_BORDER: set_border(registers); break;
    case PALETTE_SET_ALL: set_all_palette(registers); break;
    default:
        if (vga()) {
            switch (registers->al) {
            case PALETTE_READ_ALL: read_all_palette(registers); break;
            case PALETTE_SET_DAC_ENTRY: set_dac_entry(registers); break;
            case PALETTE_SET_DAC_BLOCK: set_dac_block(registers); break;
            case PALETTE_READ_DAC_BLOCK: read_dac_block(registers); break;
            default: break;
            }
        }
        break;
    }
}

} // namespace pcximg::pc
