// The library's side of the PC video adapter: the three calls of the
// graphics library (mode set, palette remap, CGA palette) and the direct
// BIOS, port and far-memory access the other parts use.
#include "pcximg/adapter.h"

#include "pc/bios/bios_data_area.h"
#include "pc/machine.h"
#include "pc/video/video.h"

namespace {

constexpr uint8_t COLOUR_BACKGROUND = 0x00;
constexpr uint8_t COLOUR_PALETTE = 0x01;
constexpr uint8_t VGA_PRESENT = 0x1B;
constexpr int STATE_INFORMATION_SIZE = 64;

constexpr uint8_t BACKGROUND_BITS = 0x0F;
constexpr uint8_t INTENSITY_BIT = 0x10;

constexpr int16_t MODE_CGA_FIRST = 4; // 4 and 5: 320 x 200 in four colours
constexpr int16_t MODE_CGA_LAST = 5;
constexpr int16_t MODE_PLANAR_FIRST = 13; // 13-18: 16 palette registers
constexpr int16_t MODE_PLANAR_LAST = 18;
constexpr int16_t MODE_VGA256 = 19;

constexpr int REGISTER_COLOURS = 16;
constexpr int DAC_COLOURS = 256;
constexpr int PALETTE_TABLE_SIZE = REGISTER_COLOURS + 1; // and the overscan
constexpr uint8_t SIX_BITS = 0x3F;

int16_t current_mode() { return memory_read_byte(far_pointer(BDA_SEGMENT, BDA_VIDEO_MODE)); }

bool is_vga() {
    uint8_t state[STATE_INFORMATION_SIZE];
    Int10Registers registers{};
    registers.ah = INT10_STATE_INFORMATION;
    registers.es = host_pointer(state);
    int10_call(&registers);
    return registers.al == VGA_PRESENT;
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

// The EGA has no DAC: each 6-bit component keeps its top two bits, bit 5
// as the primary (rgb bits 2-0) and bit 4 as the secondary (bits 5-3) of
// the EGA palette code.
uint8_t ega_code(uint32_t colour) {
    uint8_t code = 0;
    const int shifts[3] = {0, 8, 16}; // red, green, blue
    const int primary_bits[3] = {2, 1, 0};
    for (int c = 0; c < 3; ++c) {
        const uint8_t value = component(colour, shifts[c]);
        code |= static_cast<uint8_t>(((value >> 5) & 1) << primary_bits[c]);
        code |= static_cast<uint8_t>(((value >> 4) & 1) << (primary_bits[c] + 3));
    }
    return code;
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

int set_display_mode(int16_t mode) { return bios_set_mode(mode == DEFAULT_MODE ? the_machine.start_mode : mode); }

int remap_all_palette(const uint32_t* colours) {
    const int16_t mode = current_mode();
    if (mode == MODE_VGA256 && is_vga()) {
        set_dac_block(colours, DAC_COLOURS);
        return 1;
    }
    if (mode < MODE_PLANAR_FIRST || mode > MODE_PLANAR_LAST) {
        return 0;
    }
    if (is_vga()) {
        set_identity_registers();
        set_dac_block(colours, REGISTER_COLOURS);
        return 1;
    }
    set_ega_palette(colours);
    return 1;
}

int select_cga_palette(int number) {
    const int16_t mode = current_mode();
    if (mode < MODE_CGA_FIRST || mode > MODE_CGA_LAST) {
        return 0;
    }
    const uint8_t background = memory_read_byte(far_pointer(BDA_SEGMENT, BDA_COLOUR_SELECT)) & BACKGROUND_BITS;
    set_colour(COLOUR_BACKGROUND, static_cast<uint8_t>(background | ((number & 2) ? INTENSITY_BIT : 0)));
    set_colour(COLOUR_PALETTE, static_cast<uint8_t>(number & 1));
    return 1;
}

void int10_call(Int10Registers* registers) { bios_int10(registers); }

void port_write_word(uint16_t port, uint16_t value) {
    port_write_byte(port, static_cast<uint8_t>(value));
    port_write_byte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void far_copy(FarPtr destination, FarPtr source, uint16_t count) { memory_copy(destination, source, count); }

FarPtr read_far_pointer(FarPtr address) { return memory_read_far_pointer(address); }

void write_far_pointer(FarPtr address, FarPtr value) { memory_write_far_pointer(address, value); }
