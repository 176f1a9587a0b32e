// The library's side of the PC video adapter: the three calls of the
// graphics library (mode set, palette remap, CGA palette) and the direct
// BIOS, port and far-memory access the screen room's other files use
// (pcximg/screen/pc_access.h).
#include "pcximg/screen/adapter.h"

#include "pc/bios/bios.h"
#include "pc/memory.h"
#include "pc/video_bus.h"
#include "pcximg/format/ega_colour.h"
#include "pcximg/screen/pc_access.h"

namespace pcximg {

using namespace pcximg::pc;

namespace {

constexpr uint8_t COLOUR_BACKGROUND = 0x00;
constexpr uint8_t COLOUR_PALETTE = 0x01;

constexpr uint8_t BACKGROUND_BITS = 0x0F;
constexpr uint8_t INTENSITY_BIT = 0x10;

constexpr int REGISTER_COLOURS = 16;
constexpr int DAC_COLOURS = 256;
constexpr int PALETTE_TABLE_SIZE = REGISTER_COLOURS + 1; // and the overscan
constexpr uint8_t SIX_BITS = 0x3F;

constexpr int STATE_INFORMATION_SIZE = 64; // the AH=1Bh buffer

// What the BIOS's power-on chose from the equipment word: monochrome text
// on a monochrome card, else colour text.
int16_t start_up_mode() {
    uint8_t equipment[2] = {};
    far_copy(host_pointer(equipment), far_pointer(BDA_SEGMENT, BDA_EQUIPMENT), sizeof equipment);
    return (equipment[0] & EQUIPMENT_VIDEO_MASK) == EQUIPMENT_MONO_80 ? MONO_TEXT_MODE : COLOUR_TEXT_MODE;
}

uint8_t component(uint32_t colour, int shift) { return static_cast<uint8_t>((colour >> shift) & SIX_BITS); }

// DAC entries first..first+count-1 from 00BBGGRRh values.
void set_dac_block(const uint32_t* colours, int count) {
    uint8_t rgb[DAC_COLOURS * 3];
    for (int i = 0; i < count; ++i) {
        rgb[3 * i] = component(colours[i], 0);
        rgb[3 * i + 1] = component(colours[i], 8);
        rgb[3 * i + 2] = component(colours[i], 16);
    }
    Int10Registers registers{};
    registers.ah = INT10_PALETTE;
    registers.al = PALETTE_SET_DAC_BLOCK;
    registers.cx = static_cast<uint16_t>(count);
    registers.es = host_pointer(rgb);
    int10_call(&registers);
}

// Palette register i := i, so pixel value i reaches DAC entry i in every
// 16-colour mode; the default registers of modes 15 and 17 would send
// several values to one entry.
void set_identity_registers() {
    for (int i = 0; i < REGISTER_COLOURS; ++i) {
        Int10Registers registers{};
        registers.ah = INT10_PALETTE;
        registers.al = PALETTE_SET_REGISTER;
        registers.bl = static_cast<uint8_t>(i);
        registers.bh = static_cast<uint8_t>(i);
        int10_call(&registers);
    }
}

// The EGA has no DAC: each 6-bit component keeps its top two bits.
uint8_t ega_code(uint32_t colour) {
    constexpr int TO_8_BITS = 2;
    return ega_colour_code(static_cast<uint8_t>(component(colour, 0) << TO_8_BITS),
                           static_cast<uint8_t>(component(colour, 8) << TO_8_BITS),
                           static_cast<uint8_t>(component(colour, 16) << TO_8_BITS));
}

void set_ega_palette(const uint32_t* colours) {
    uint8_t table[PALETTE_TABLE_SIZE] = {};
    for (int i = 0; i < REGISTER_COLOURS; ++i) {
        table[i] = ega_code(colours[i]);
    }
    Int10Registers registers{};
    registers.ah = INT10_PALETTE;
    registers.al = PALETTE_SET_ALL;
    registers.es = host_pointer(table);
    int10_call(&registers);
}

void set_colour(uint8_t which, uint8_t value) {
    Int10Registers registers{};
    registers.ah = INT10_SET_COLOUR;
    registers.bh = which;
    registers.bl = value;
    int10_call(&registers);
}

} // namespace

int set_display_mode(int16_t mode) { return bios_set_mode(mode == DEFAULT_MODE ? start_up_mode() : mode); }

int remap_all_palette(const uint32_t* colours) {
    const int16_t mode = current_video_mode();
    if (mode == VGA256_MODE && adapter_is_vga()) {
        set_dac_block(colours, DAC_COLOURS);
        return 1;
    }
    if (mode < FIRST_PLANAR_MODE || mode > LAST_PLANAR_MODE) {
        return 0;
    }
    if (adapter_is_vga()) {
        set_identity_registers();
        set_dac_block(colours, REGISTER_COLOURS);
        return 1;
    }
    set_ega_palette(colours);
    return 1;
}

int select_cga_palette(int number) {
    const int16_t mode = current_video_mode();
    if (mode < FIRST_CGA_MODE || mode > LAST_CGA_4_COLOUR_MODE) {
        return 0;
    }
    const uint8_t background = memory_read_byte(far_pointer(BDA_SEGMENT, BDA_COLOUR_SELECT)) & BACKGROUND_BITS;
    set_colour(COLOUR_BACKGROUND, static_cast<uint8_t>(background | ((number & 2) ? INTENSITY_BIT : 0)));
    set_colour(COLOUR_PALETTE, static_cast<uint8_t>(number & 1));
    return 1;
}

void int10_call(Int10Registers* registers) { bios_int10(registers); }

int adapter_is_vga() {
    uint8_t state[STATE_INFORMATION_SIZE];
    Int10Registers registers{};
    registers.ah = INT10_STATE_INFORMATION;
    registers.es = host_pointer(state);
    int10_call(&registers);
    return registers.al == INT10_STATE_INFORMATION;
}

int16_t current_video_mode() { return memory_read_byte(far_pointer(BDA_SEGMENT, BDA_VIDEO_MODE)); }

void port_write_word(uint16_t port, uint16_t value) {
    port_write_byte(port, static_cast<uint8_t>(value));
    port_write_byte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void far_copy(FarPtr destination, FarPtr source, uint16_t count) { memory_copy(destination, source, count); }

FarPtr read_far_pointer(FarPtr address) { return memory_read_far_pointer(address); }

void write_far_pointer(FarPtr address, FarPtr value) { memory_write_far_pointer(address, value); }

AdapterKind adapter_kind_of_card(CardKind card) {
    switch (card) {
    case CARD_VGA: return AdapterKind::VGA;
    case CARD_EGA: return AdapterKind::EGA;
    case CARD_CGA: return AdapterKind::CGA;
    case CARD_HERCULES: return AdapterKind::HERCULES;
    }
    return AdapterKind::VGA;
}

} // namespace pcximg
