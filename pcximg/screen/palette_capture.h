// Palette capture, and the BIOS palette save area that lets an EGA's
// write-only palette registers be read back.
#pragma once

#include <cstdint>

#include "dos/dos_file.h"

namespace pcximg {

// An installed copy of the video save pointer table that names a dynamic
// save area of its own. Lives in far memory: 0040:00A8h points at
// pointer_table while it is installed, so it must not move.
struct SaveAreaHook {
    uint8_t pointer_table[7][4]; // seven far pointers, offset word first; [1] is the save area
    uint8_t previous_table[4];   // what 0040:00A8h held before
};

// Installs a hook with a 256-byte save area. *out is set to null first and
// to the hook on success. 1, or 0 when memory runs out (nothing changed).
int install_save_area(SaveAreaHook** out);
// Puts the previous table pointer back, then frees the area and the hook.
void remove_save_area(SaveAreaHook* hook);
// Fills the 48-byte header palette with the colours the adapter shows in
// `mode` (13-18); in modes 4-6 with the CGA settings the display reads back
// (byte 0: background colour in the high four bits; byte 3, modes 4 and 5
// only: bit 5 the colour set, bit 6 the intensity; every other byte 0);
// zeros in every other mode. 1, or 0 when the scratch buffer cannot be
// allocated (header_palette untouched).
[[nodiscard]] int capture_palette(uint8_t* header_palette, int16_t mode);
// Reads the VGA's 256 DAC registers and appends them as the 256-colour
// trailer, each component x 4. 1, or 0 on an allocation or write failure.
[[nodiscard]] int write_dac_trailer(dos::FileStream* stream);

} // namespace pcximg
