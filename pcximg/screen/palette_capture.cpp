// Reading the 16-colour palette back from the adapter, and the BIOS palette
// save area that makes an EGA's write-only palette registers readable.
//
// A VGA answers through the BIOS: the palette registers (AX=1009h) select
// DAC entries (AX=1017h), and the DAC entries are the colours on the screen.
// An EGA cannot be asked; the BIOS copies every palette it programs into the
// dynamic save area that the video save pointer table names, so the hook
// installs a copy of that table naming an area of its own.
#include "pcximg/screen/palette_capture.h"

#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/format/ega_colour.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"

namespace pcximg {

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

constexpr int PALETTE_REGISTERS = 16;
constexpr uint16_t SAVE_AREA_POINTER_OFFSET = SAVE_TABLE_AREA_POINTER * 4;
constexpr uint8_t REGISTER_BITS = 0x3F;  // six bits; with colour select 0 the value is the DAC index
constexpr int DAC_TO_FILE_SHIFT = 2;     // 6-bit DAC component x 4
constexpr uint8_t EGA_LEVEL_STEP = 0x54; // levels 0-3 become 00h, 54h, A8h, FCh

// 0040:0066h, the BIOS's copy of the CGA colour select register on every
// adapter: bits 0-3 the colour of the background call, bit 4 the intensity,
// bit 5 the colour set.
constexpr uint8_t SELECT_COLOUR = 0x0F;
constexpr uint8_t SELECT_INTENSITY = 0x10;
constexpr uint8_t SELECT_COLOUR_SET = 0x20;
// Where the display reads them back: byte 0's high four bits the colour,
// byte 3's bit 5 the colour set and bit 6 the intensity.
constexpr int CGA_COLOUR_SHIFT = 4;
constexpr int CGA_SETTINGS_BYTE = 3;
constexpr uint8_t CGA_COLOUR_SET_BIT = 0x20;
constexpr uint8_t CGA_INTENSITY_BIT = 0x40;

// The palette registers the BIOS loads at a mode set, as an EGA shows them;
// zeros for a mode without them.
void copy_default_registers(int16_t mode, uint8_t* registers) {
    const VideoMode* row = find_video_mode(mode);
    if (row != nullptr && row->default_registers != nullptr) {
        std::memcpy(registers, row->default_registers, PALETTE_REGISTERS);
    } else {
        std::memset(registers, 0, PALETTE_REGISTERS);
    }
}

FarPtr save_pointer_address() { return far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER); }

FarPtr pointer_from_bytes(const uint8_t* bytes) {
    return far_pointer(static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)),
                       static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void pointer_to_bytes(FarPtr pointer, uint8_t* bytes) {
    bytes[0] = static_cast<uint8_t>(pointer.offset & 0xFF);
    bytes[1] = static_cast<uint8_t>(pointer.offset >> 8);
    bytes[2] = static_cast<uint8_t>(pointer.segment & 0xFF);
    bytes[3] = static_cast<uint8_t>(pointer.segment >> 8);
}

// The area holds, from its installation, what the mode set of the current
// mode left in the registers, so a capture before any palette call records
// the colours on the screen rather than bytes nobody wrote.
void fill_with_mode_defaults(FarPtr area) {
    uint8_t registers[SAVED_PALETTE_BYTES] = {};
    copy_default_registers(current_video_mode(), registers);
    far_copy(area, host_pointer(registers), SAVED_PALETTE_BYTES);
}

// In mode 15 a stored pixel value shows the register its planes 0 and 2
// select: every entry takes the register the screen uses for it.
void registers_as_shown(int16_t mode, uint8_t* registers) {
    if (mode != MONOCHROME_MODE) {
        return;
    }
    for (int entry = 0; entry < PALETTE_REGISTERS; entry++) {
        registers[entry] = registers[entry & MONOCHROME_PLANES_SHOWN];
    }
}

// An EGA's monochrome monitor reads bit 3 of a code as video and bit 4 as
// intensity: black, normal, dim (intensity alone) and bright. Each level is
// stored as a grey that the display turns back into a code with the same
// two bits, tinted in blue just enough for that, as the kit's mode-15
// sample picture is; independent readers show it as that grey.
void convert_monochrome_colours(const uint8_t* registers, uint8_t* header_palette) {
    constexpr uint8_t SHOWN[4][3] = {{0, 0, 0}, {168, 168, 192}, {84, 84, 60}, {252, 252, 252}};
    constexpr int MONITOR_BITS_SHIFT = 3;
    for (int entry = 0; entry < PALETTE_REGISTERS; entry++) {
        std::memcpy(header_palette + 3 * entry, SHOWN[(registers[entry] >> MONITOR_BITS_SHIFT) & 3], 3);
    }
}

void read_vga_registers(uint8_t* registers) {
    Int10Registers call{};
    call.ah = INT10_PALETTE;
    call.al = PALETTE_READ_ALL;
    call.es = host_pointer(registers);
    int10_call(&call);
}

// The VGA shows the DAC entry a palette register selects.
void convert_vga_colours(const uint8_t* registers, uint8_t* header_palette) {
    for (int entry = 0; entry < PALETTE_REGISTERS; entry++) {
        uint8_t dac[3] = {};
        Int10Registers call{};
        call.ah = INT10_PALETTE;
        call.al = PALETTE_READ_DAC_BLOCK;
        call.bl = registers[entry] & REGISTER_BITS;
        call.cx = 1;
        call.es = host_pointer(dac);
        int10_call(&call);
        for (int component = 0; component < 3; component++) {
            header_palette[3 * entry + component] = static_cast<uint8_t>(dac[component] << DAC_TO_FILE_SHIFT);
        }
    }
}

// The save area the current table names, whoever installed it; null when
// there is none, or no table at all (a BIOS without one, as on a CGA).
FarPtr current_save_area() {
    const FarPtr table = read_far_pointer(save_pointer_address());
    if (far_is_null(table)) {
        return table;
    }
    return read_far_pointer(far_pointer(table.segment, static_cast<uint16_t>(table.offset + SAVE_AREA_POINTER_OFFSET)));
}

// Non-VGA: the registers the save area recorded, else the mode's defaults.
void read_saved_registers(uint8_t* registers, int16_t mode) {
    const FarPtr area = current_save_area();
    if (!far_is_null(area)) {
        far_copy(host_pointer(registers), area, PALETTE_REGISTERS);
    } else {
        copy_default_registers(mode, registers);
    }
}

uint8_t ega_component(uint8_t code, int strong_bit) {
    return static_cast<uint8_t>(ega_colour_level(code, strong_bit) * EGA_LEVEL_STEP);
}

void convert_ega_colours(const uint8_t* registers, uint8_t* header_palette) {
    for (int entry = 0; entry < PALETTE_REGISTERS; entry++) {
        header_palette[3 * entry] = ega_component(registers[entry], EGA_RED);
        header_palette[3 * entry + 1] = ega_component(registers[entry], EGA_GREEN);
        header_palette[3 * entry + 2] = ega_component(registers[entry], EGA_BLUE);
    }
}

// A CGA mode's screen is set by the background call and, in modes 4 and 5,
// the colour set and intensity: recorded where the display reads them, so
// the capture shows again as it was shown, whatever the adapter.
void capture_cga_settings(uint8_t* header_palette, int16_t mode) {
    uint8_t select = 0;
    far_copy(host_pointer(&select), far_pointer(BDA_SEGMENT, BDA_COLOUR_SELECT), 1);
    std::memset(header_palette, 0, PCX_HEADER_PALETTE_SIZE);
    header_palette[0] = static_cast<uint8_t>((select & SELECT_COLOUR) << CGA_COLOUR_SHIFT);
    if (mode != CGA_TWO_COLOUR_MODE) {
        header_palette[CGA_SETTINGS_BYTE] = static_cast<uint8_t>((select & SELECT_COLOUR_SET ? CGA_COLOUR_SET_BIT : 0) |
                                                                 (select & SELECT_INTENSITY ? CGA_INTENSITY_BIT : 0));
    }
}

} // namespace

int install_save_area(SaveAreaHook** out) {
    *out = nullptr;
    const FarPtr area = far_alloc(SAVE_AREA_SIZE);
    if (far_is_null(area)) {
        return 0;
    }
    const FarPtr hook_address = far_alloc(sizeof(SaveAreaHook));
    if (far_is_null(hook_address)) {
        far_free(area);
        return 0;
    }
    auto* hook = static_cast<SaveAreaHook*>(far_host_view(hook_address, sizeof(SaveAreaHook)));
    const FarPtr previous = read_far_pointer(save_pointer_address());
    pointer_to_bytes(previous, hook->previous_table);
    // Without a table to copy (no EGA/VGA BIOS) every other pointer is null.
    std::memset(hook->pointer_table, 0, sizeof hook->pointer_table);
    if (!far_is_null(previous)) {
        far_copy(host_pointer(hook->pointer_table), previous, SAVE_POINTER_TABLE_SIZE);
    }
    pointer_to_bytes(area, hook->pointer_table[SAVE_TABLE_AREA_POINTER]);
    fill_with_mode_defaults(area);
    write_far_pointer(save_pointer_address(), hook_address);
    *out = hook;
    return 1;
}

void remove_save_area(SaveAreaHook* hook) {
    write_far_pointer(save_pointer_address(), pointer_from_bytes(hook->previous_table));
    far_free(pointer_from_bytes(hook->pointer_table[SAVE_TABLE_AREA_POINTER]));
    far_free(far_address_of_view(hook));
}

int capture_palette(uint8_t* header_palette, int16_t mode) {
    if (mode >= FIRST_CGA_MODE && mode <= LAST_CGA_MODE) {
        capture_cga_settings(header_palette, mode);
        return 1;
    }
    if (mode < FIRST_PLANAR_MODE || mode > LAST_PLANAR_MODE) {
        std::memset(header_palette, 0, PCX_HEADER_PALETTE_SIZE);
        return 1;
    }
    auto* registers = static_cast<uint8_t*>(heap_alloc_zeroed(SAVED_PALETTE_BYTES, 1));
    if (registers == nullptr) {
        return 0;
    }
    if (adapter_is_vga() == 1) {
        read_vga_registers(registers);
        registers_as_shown(mode, registers);
        convert_vga_colours(registers, header_palette);
    } else {
        read_saved_registers(registers, mode);
        registers_as_shown(mode, registers);
        if (mode == MONOCHROME_MODE) {
            convert_monochrome_colours(registers, header_palette);
        } else {
            convert_ega_colours(registers, header_palette);
        }
    }
    heap_free(registers);
    return 1;
}

int write_dac_trailer(FileStream* stream) {
    uint8_t* output = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (output == nullptr) {
        return 0;
    }
    uint8_t* dac = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_PALETTE_SIZE, 1));
    if (dac == nullptr) {
        heap_free(output);
        return 0;
    }
    Int10Registers registers{};
    registers.ah = INT10_PALETTE;
    registers.al = PALETTE_READ_DAC_BLOCK;
    registers.bh = 0;
    registers.bl = 0;
    registers.cx = PCX_TRAILER_COLOURS;
    registers.es = host_pointer(dac);
    registers.dx = 0;
    int10_call(&registers);
    for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; ++i) {
        output[i] = static_cast<uint8_t>(dac[i] << DAC_TO_FILE_SHIFT);
    }
    const int result = write_trailer(output, stream);
    heap_free(dac);
    heap_free(output);
    return result;
}

} // namespace pcximg
