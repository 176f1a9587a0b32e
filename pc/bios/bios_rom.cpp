// The video BIOS ROM, the BIOS data area at power-on, and the BIOS's use of
// the video save pointer table.
#include <cstring>

#include "pc/bios/bios_data_area.h"
#include "pc/bios/bios_internal.h"

namespace {

constexpr uint32_t ROM_START = VIDEO_ROM_SEGMENT * 16u;
constexpr uint8_t ROM_SIGNATURE[2] = {0x55, 0xAA};
constexpr uint8_t ROM_BLOCKS_32K = 0x40; // in 512-byte blocks

constexpr uint16_t SECONDARY_TABLE_LENGTH = 0x1A;
constexpr uint32_t SECONDARY_TABLE_START = 6; // the length word and the display combination pointer
// One entry: a VGA with a colour display, no alternate.
constexpr uint8_t DISPLAY_COMBINATIONS[] = {0x01, 0x01, 0x08, 0x00, 0x08, 0x00};
// The IBM VGA's: modes 00h-07h and 0Dh-13h; 200, 350 and 400 lines.
constexpr uint8_t STATIC_FUNCTIONALITY[16] = {0xFF, 0xE0, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x07,
                                              0x02, 0x08, 0xFF, 0x0E, 0x00, 0x00, 0x3F, 0x00};

constexpr uint16_t EQUIPMENT_COLOUR_80 = 0x0020;
constexpr uint16_t EQUIPMENT_MONO_80 = 0x0030;
constexpr uint8_t EGA_SWITCHES_ENHANCED_DISPLAY = 0x09;

// Host access to `size` bytes of the ROM, which power-on writes.
uint8_t* rom(uint16_t offset, uint32_t size) {
    memory_touch(ROM_START + offset, size);
    return &the_machine.memory[ROM_START + offset];
}

void put_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_far_pointer(uint8_t* at, uint16_t segment, uint16_t offset) {
    put_word(at, offset);
    put_word(at + 2, segment);
}

// Seven far pointers: the parameter table, no dynamic save area, no
// character set overrides, (VGA) the secondary table, two reserved.
void write_video_rom() {
    const bool vga = the_machine.adapter == ADAPTER_VGA;
    std::memcpy(rom(0, sizeof ROM_SIGNATURE), ROM_SIGNATURE, sizeof ROM_SIGNATURE);
    *rom(2, 1) = ROM_BLOCKS_32K;
    uint8_t* table = rom(ROM_SAVE_POINTER_TABLE, SAVE_POINTER_TABLE_SIZE);
    put_far_pointer(table, VIDEO_ROM_SEGMENT, vga ? ROM_PARAMETER_TABLE_VGA : ROM_PARAMETER_TABLE_EGA);
    if (vga) {
        put_far_pointer(table + 16, VIDEO_ROM_SEGMENT, ROM_SECONDARY_SAVE_TABLE);
        uint8_t* secondary = rom(ROM_SECONDARY_SAVE_TABLE, SECONDARY_TABLE_START);
        put_word(secondary, SECONDARY_TABLE_LENGTH);
        put_far_pointer(secondary + 2, VIDEO_ROM_SEGMENT, ROM_DISPLAY_COMBINATION_TABLE);
        std::memcpy(rom(ROM_DISPLAY_COMBINATION_TABLE, sizeof DISPLAY_COMBINATIONS), DISPLAY_COMBINATIONS,
                    sizeof DISPLAY_COMBINATIONS);
        std::memcpy(rom(ROM_STATIC_FUNCTIONALITY, sizeof STATIC_FUNCTIONALITY), STATIC_FUNCTIONALITY,
                    sizeof STATIC_FUNCTIONALITY);
    }
}

} // namespace

void bios_power_on() {
    const AdapterKind adapter = the_machine.adapter;
    const bool mono = adapter == ADAPTER_HERCULES;
    bda_set_word(BDA_EQUIPMENT, mono ? EQUIPMENT_MONO_80 : EQUIPMENT_COLOUR_80);
    if (adapter_is_ega_or_vga()) {
        write_video_rom();
        bda_set_byte(BDA_VIDEO_CONTROL, CONTROL_MEMORY_256K);
        bda_set_byte(BDA_VIDEO_SWITCHES, EGA_SWITCHES_ENHANCED_DISPLAY);
        if (adapter == ADAPTER_VGA) {
            bda_set_byte(BDA_VGA_OPTIONS, OPTIONS_VGA_ACTIVE | OPTIONS_400_LINES);
            bda_set_byte(BDA_DISPLAY_COMBINATION, 0);
        }
        memory_write_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER),
                                 far_pointer(VIDEO_ROM_SEGMENT, ROM_SAVE_POINTER_TABLE));
    }
    the_machine.start_mode = mono ? MODE_MONO_TEXT : MODE_COLOUR_TEXT;
    bios_mode_set(the_machine.start_mode, true, false);
}

FarPtr bios_save_area() {
    const FarPtr table = memory_read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
    if (far_is_null(table)) {
        return table;
    }
    return memory_read_far_pointer(
        far_pointer(table.segment, static_cast<uint16_t>(table.offset + SAVE_TABLE_AREA_ENTRY)));
}

void save_area_store(uint8_t offset, uint8_t value) {
    const FarPtr area = bios_save_area();
    if (!far_is_null(area)) {
        memory_write_byte(far_pointer(area.segment, static_cast<uint16_t>(area.offset + offset)), value);
    }
}
