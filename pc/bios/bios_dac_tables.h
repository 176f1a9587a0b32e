// The DAC contents a VGA mode set loads.
#pragma once

#include <cstdint>

#include "pc/video/mode_table.h"

namespace pcximg::pc {

// Entries 0 to count - 1 of `table` are loaded; the rest keep their colours.
int dac_default_count(DacDefault table);
// Entry `index` as red, green, blue, 6 bits each.
void dac_default_colour(DacDefault table, int index, uint8_t rgb[3]);

} // namespace pcximg::pc
