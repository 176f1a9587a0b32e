// The video BIOS ROM's contents.
#include "pc/bios/bios_rom.h"

#include <cstring>

#include "pc/bios/bios_data_area.h"
#include "pc/little_endian.h"
#include "pc/machine.h"

namespace pcximg::pc {

namespace {

constexpr uint32_t ROM_START = VIDEO_ROM_SEGMENT * 16u;
constexpr uint8_t ROM_SIGNATURE[2] = {0x55, 0xAA};
constexpr uint8_t ROM_BLOCKS_32K = 0x40; // in 512-byte blocks

constexpr uint16_t SECONDARY_TABLE_LENGTH = 0x1A;
// One entry: a VGA with a colour display, no alternate.
constexpr uint8_t DISPLAY_COMBINATIONS[] = {0x01, 0x01, 0x08, 0x00, 0x08, 0x00};
// The IBM VGA's: modes 00h-07h and 0Dh-13h; 200, 350 and 400 lines.
constexpr uint8_t STATIC_FUNCTIONALITY[16] = {0xFF, 0xE0, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x07,
                                              0x02, 0x08, 0xFF, 0x0E, 0x00, 0x00, 0x3F, 0x00};

constexpr uint32_t SECONDARY_TABLE_START = 6; // the length word and the display combination pointer

// Host access to `size` bytes of the ROM, which power-on writes.
uint8_t* rom(uint16_t offset, uint32_t size) {
    memory_touch(ROM_START + offset, size);
    return &the_machine.memory[ROM_START + offset];
}

void put_far_pointer(uint8_t* at, uint16_t segment, uint16_t offset) {
    put_word(at, offset);
    put_word(at + 2, segment);
}

} // namespace

// Seven far pointers: the parameter table, no dynamic save area, no
// character set overrides, (VGA) the secondary table, two reserved.
void bios_rom_install(bool vga) {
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

} // namespace pcximg::pc
