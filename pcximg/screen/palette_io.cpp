// Programming the adapter's colours from a file's palette: CGA background and
// colour set, 16 EGA colour codes or DAC colours, or 256 DAC colours.
#include "pcximg/screen/palette_io.h"

#include "dos/dos_heap.h"
#include "pcximg/format/ega_colour.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"

namespace pcximg {

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

constexpr int PLANAR_COLOURS = 16;
constexpr int VGA256_COLOURS = 256;
constexpr int BIOS_PALETTE_TABLE_SIZE = PLANAR_COLOURS + 1; // the 16 registers, then the overscan

constexpr int CGA_BACKGROUND_BYTE = 0;
constexpr int CGA_BACKGROUND_SHIFT = 4;
constexpr int CGA_PALETTE_BYTE = 3;
constexpr int CGA_PALETTE_SHIFT = 5; // bit 5 the colour set, bit 6 the intensity
constexpr uint8_t CGA_PALETTE_BITS = 0x03;

constexpr int DAC_SHIFT = 2; // 8-bit file components to the DAC's 6 bits

// Packs one file triple into the form remap_all_palette is given: red in the low byte, green in
// the next, blue in bits 16-23, each cut to six bits. The bytes FCh, 54h, 00h become 3Fh, 15h, 00h
// and so the value 153Fh.
uint32_t dac_colour(const uint8_t* triple) {
    return static_cast<uint32_t>(triple[2] >> DAC_SHIFT) << 16 | static_cast<uint32_t>(triple[1] >> DAC_SHIFT) << 8 |
           static_cast<uint32_t>(triple[0] >> DAC_SHIFT);
}

// Reads exactly 16 triples (48 bytes), so a header palette is long enough. Returns 0 before the
// adapter is touched when the scratch array cannot be allocated.
int apply_planar_dac(const uint8_t* palette) {
    auto* colours = static_cast<uint32_t*>(heap_alloc_zeroed(PLANAR_COLOURS, sizeof(uint32_t)));
    if (colours == nullptr) {
        return 0;
    }
    for (int i = 0; i < PLANAR_COLOURS; ++i) {
        colours[i] = dac_colour(palette + 3 * i);
    }
    remap_all_palette(colours);
    heap_free(colours);
    return 1;
}

int apply_ega_registers(const uint8_t* palette) {
    // The loop below fills only the first 16 bytes; the seventeenth, the overscan, stays 0 from
    // the zeroed allocation.
    auto* table = static_cast<uint8_t*>(heap_alloc_zeroed(BIOS_PALETTE_TABLE_SIZE, 1));
    if (table == nullptr) {
        return 0;
    }
    for (int i = 0; i < PLANAR_COLOURS; ++i) {
        table[i] = ega_colour_code(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
    }
    Int10Registers registers{};
    registers.ah = INT10_PALETTE;
    registers.al = PALETTE_SET_ALL;
    registers.es = host_pointer(table);
    // The BIOS reads the table through es during this call, so the table can be freed only
    // afterwards.
    int10_call(&registers);
    heap_free(table);
    return 1;
}

// The DAC as it stands, 6-bit triples, into dac (256 x 3 bytes).
void read_dac(uint8_t* dac) {
    Int10Registers registers{};
    registers.ah = INT10_PALETTE;
    registers.al = PALETTE_READ_DAC_BLOCK;
    registers.cx = VGA256_COLOURS;
    registers.es = host_pointer(dac);
    int10_call(&registers);
}

// Builds all 256 colours before programming any: the first entry_count come from the file, the
// rest from the DAC as it stands. With a 16-colour header palette, entries 16-255 therefore keep
// their present colours. entry_count must not be negative, since the fill from the DAC starts at
// that index.
int apply_vga256(const uint8_t* palette, int entry_count) {
    auto* colours = static_cast<uint32_t*>(heap_alloc_zeroed(VGA256_COLOURS, sizeof(uint32_t)));
    if (colours == nullptr) {
        return 0;
    }
    if (entry_count < VGA256_COLOURS) {
        auto* dac = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_PALETTE_SIZE, 1));
        if (dac == nullptr) {
            heap_free(colours);
            return 0;
        }
        read_dac(dac);
        for (int i = entry_count; i < VGA256_COLOURS; ++i) {
            const uint8_t* triple = dac + 3 * i;
            // These components are six-bit already; passing them through dac_colour would shift
            // them again and darken the kept entries.
            colours[i] = static_cast<uint32_t>(triple[2]) << 16 | static_cast<uint32_t>(triple[1]) << 8 | triple[0];
        }
        heap_free(dac);
    }
    // The second bound keeps a count above 256 from writing past the array.
    for (int i = 0; i < entry_count && i < VGA256_COLOURS; ++i) {
        colours[i] = dac_colour(palette + 3 * i);
    }
    remap_all_palette(colours);
    heap_free(colours);
    return 1;
}

} // namespace

// In a 256-colour mode the palette must hold 768 bytes; a 48-byte header palette has to go through
// apply_palette_entries with a count of 16.
int apply_palette(const uint8_t* palette, int16_t mode) { return apply_palette_entries(palette, VGA256_COLOURS, mode); }

// entry_count matters only in the 256-colour layout. Planar modes read 48 bytes whatever it says,
// CGA modes read at most bytes 0 and 3, and Hercules succeeds without reading the palette.
int apply_palette_entries(const uint8_t* palette, int entry_count, int16_t mode) {
    const VideoMode* row = find_video_mode(mode);
    if (row == nullptr) {
        return 0;
    }
    switch (row->layout) {
    case VideoLayout::CGA: apply_cga_palette(palette, mode); return 1;
    case VideoLayout::PLANAR: return adapter_is_vga() ? apply_planar_dac(palette) : apply_ega_registers(palette);
    case VideoLayout::VGA256: return apply_vga256(palette, entry_count);
    case VideoLayout::HERCULES: return 1;
    }
    return 0;
}

void apply_cga_palette(const uint8_t* palette, int16_t mode) {
    Int10Registers registers{};
    registers.ah = INT10_SET_COLOUR;
    registers.bh = 0;
    registers.bl = static_cast<uint8_t>(palette[CGA_BACKGROUND_BYTE] >> CGA_BACKGROUND_SHIFT);
    int10_call(&registers);
    // Mode 6 takes only the background colour, matching capture_cga_settings, which leaves byte 3
    // at 0 there.
    if (mode == CGA_TWO_COLOUR_MODE) {
        return;
    }
    // The mask drops bit 7 of the byte: E0h shifts to 7 and is cut to 3, colour set and intensity
    // both on.
    select_cga_palette((palette[CGA_PALETTE_BYTE] >> CGA_PALETTE_SHIFT) & CGA_PALETTE_BITS);
}

} // namespace pcximg
