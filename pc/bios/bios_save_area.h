// The BIOS's use of the dynamic save area that the current video save
// pointer table names.
#pragma once

#include <cstdint>

#include "pc/far_pointer.h"

namespace pcximg::pc {

// The area, or a null FarPtr when the table names none (or there is no table).
FarPtr bios_save_area();
// A byte store into the area at `offset`; nothing when there is none.
void save_area_store(uint8_t offset, uint8_t value);

} // namespace pcximg::pc
