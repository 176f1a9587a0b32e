// The dynamic save area, found as the BIOS finds it: through 0040:00A8h.
#include "pc/bios/bios_save_area.h"

#include "pc/bios/bios_data_area.h"
#include "pc/memory.h"

namespace pcximg::pc {

FarPtr bios_save_area() {
    const FarPtr table = memory_read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
    if (far_is_null(table)) {
        return table;
    }
    return memory_read_far_pointer(
        far_pointer(table.segment, static_cast<uint16_t>(table.offset + SAVE_TABLE_AREA_POINTER * 4)));
}

void save_area_store(uint8_t offset, uint8_t value) {
    const FarPtr area = bios_save_area();
    if (!far_is_null(area)) {
        memory_write_byte(far_pointer(area.segment, static_cast<uint16_t>(area.offset + offset)), value);
    }
}

} // namespace pcximg::pc
