// The EGA/VGA video BIOS ROM at C000h (CGA and Hercules cards have none:
// their BIOS is the motherboard's, which knows no save pointer table).
#pragma once

#include <cstdint>

namespace pcximg::pc {

inline constexpr uint16_t VIDEO_ROM_SEGMENT = 0xC000;
inline constexpr uint16_t ROM_SAVE_POINTER_TABLE = 0x0200;
inline constexpr uint16_t ROM_SECONDARY_SAVE_TABLE = 0x05E2;      // VGA
inline constexpr uint16_t ROM_DISPLAY_COMBINATION_TABLE = 0x0600; // VGA
inline constexpr uint16_t ROM_STATIC_FUNCTIONALITY = 0x0620;      // VGA
inline constexpr uint16_t ROM_PARAMETER_TABLE_EGA = 0x0717;
inline constexpr uint16_t ROM_PARAMETER_TABLE_VGA = 0x1342;

// Writes the ROM of an EGA or (vga) VGA: signature, size, the save pointer
// table and, on the VGA, the secondary table, the display combinations and
// the static functionality table.
void bios_rom_install(bool vga);

} // namespace pcximg::pc
