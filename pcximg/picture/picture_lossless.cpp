// The lossless layout choice: the smallest PCX file that gives back exactly
// the picture's colours.
#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/picture/pcx_lines.h"
#include "pcximg/picture/picture.h"
#include "pcximg/picture/save_steps.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

// A picture with any transparent pixel goes straight out as 8 bits in 4 planes. Any other is
// renumbered through a hash table into a new indexed picture, or, past 256 colours, written from
// the original in 3 planes. An indexed result of up to 16 colours is then measured both as 8 bits
// with a trailer and as 1-bit planes, by building and sizing every line, and picture_write_pcx
// writes the winner. The caller's picture is never changed; the renumbered copy is made and freed
// here.
constexpr int MOST_COLOURS = 256;
constexpr int TABLE_SIZE = 1024; // open addressing, at most a quarter full
constexpr uint8_t OPAQUE = 0xFF;
constexpr int HEADER_COLOURS_BITS = 4;

// Distinct colours seen so far, each with its index in the new palette.
struct ColourTable {
    uint32_t keys[TABLE_SIZE]; // colour + 1; 0 for a free slot
    uint8_t indexes[TABLE_SIZE];
    int count;
    uint8_t palette[MOST_COLOURS * 3];
};

// Adding 1 keeps black apart from a free slot: 00 00 00 gives key 1 and FF FF FF gives 1000000h,
// so no colour has key 0.
uint32_t colour_key(const uint8_t* rgb) {
    return (static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2]) + 1;
}

// The colour's index, a new one if it is new; -1 past 256 colours.
int index_of(ColourTable* table, const uint8_t* rgb) {
    const uint32_t key = colour_key(rgb);
    // The product wraps at 32 bits and the shift leaves its top 10, a slot from 0 to 1023, so the
    // 22 must change together with TABLE_SIZE.
    uint32_t slot = (key * 2654435761u) >> 22;
    // The probing ends because at most 256 of the 1024 slots are ever taken, so a free one is
    // always met.
    while (table->keys[slot] != 0) {
        if (table->keys[slot] == key) {
            return table->indexes[slot];
        }
        slot = (slot + 1) % TABLE_SIZE;
    }
    // The limit is tested only after the search has failed, so a full table still finds the
    // colours it holds.
    if (table->count == MOST_COLOURS) {
        return -1;
    }
    table->keys[slot] = key;
    table->indexes[slot] = static_cast<uint8_t>(table->count);
    std::memcpy(table->palette + 3 * table->count, rgb, 3);
    return table->count++;
}

int has_transparency(const Picture* picture) {
    if (picture->format != PixelFormat::RGBA) {
        return 0;
    }
    const size_t pixels = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    for (size_t at = 0; at < pixels; ++at) {
        if (picture->pixels[4 * at + 3] != OPAQUE) {
            return 1;
        }
    }
    return 0;
}

enum Indexing { INDEXED_MADE, TOO_MANY_COLOURS, NO_MEMORY };

// The picture as values into a palette of its distinct colours.
Indexing index_colours(const Picture* picture, Picture** indexed) {
    auto* table = static_cast<ColourTable*>(heap_alloc_zeroed(1, sizeof(ColourTable)));
    Picture* result = picture_create(picture->width, picture->height, PixelFormat::INDEXED);
    if (table == nullptr || result == nullptr) {
        heap_free(table);
        picture_free(result);
        return NO_MEMORY;
    }
    const size_t pixels = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    // Key 0 belongs to no colour, so the first pixel always goes through the table; after that a
    // run of one colour costs a single lookup.
    uint32_t last_key = 0;
    int last_index = 0;
    for (size_t at = 0; at < pixels; ++at) {
        // Colours are compared, not old pixel values, so duplicate palette entries merge and
        // unused ones drop out. From RGBA only the colour bytes are read, which is why
        // transparency has to be ruled out first.
        const uint8_t* rgb = picture->format == PixelFormat::INDEXED
                                 ? picture->palette + 3 * picture->pixels[at]
                                 : picture->pixels + at * pixel_bytes(picture->format);
        if (colour_key(rgb) != last_key) {
            last_index = index_of(table, rgb);
            if (last_index < 0) {
                heap_free(table);
                picture_free(result);
                return TOO_MANY_COLOURS;
            }
            last_key = colour_key(rgb);
        }
        result->pixels[at] = static_cast<uint8_t>(last_index);
    }
    // The table was allocated zeroed, so palette entries past the count are copied as black.
    std::memcpy(result->palette, table->palette, sizeof table->palette);
    result->palette_size = table->count;
    heap_free(table);
    *indexed = result;
    return INDEXED_MADE;
}

// A dry run of the writer: it must build each line and size all its planes as one block, just as
// write_lines encodes them, or the comparison in choose_layout would be wrong. `line` must hold
// the longer of the layouts tried.
int64_t file_size(const Picture* picture, int bits, int planes, uint8_t* line) {
    const int32_t length = planes * pcx_plane_bytes(picture->width, bits);
    int64_t size = PCX_HEADER_SIZE + (bits == 8 ? PCX_TRAILER_SIZE : 0);
    for (int32_t y = 0; y < picture->height; ++y) {
        build_pcx_line(picture, bits, planes, y, line);
        size += encoded_line_size(line, length);
    }
    return size;
}

// Black as value 0 and white as 1, which every reader of 1-bit files shows,
// when those are the only colours.
int make_black_and_white(Picture* indexed) {
    static const uint8_t BLACK_WHITE[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    // Two entries suffice only because the caller checks palette_size first. A palette of white,
    // black gives the map 1, 0, which swaps the pixel values; white alone gives 1, and black is
    // added as value 0.
    uint8_t map[2];
    for (int i = 0; i < indexed->palette_size; ++i) {
        const uint8_t* rgb = indexed->palette + 3 * i;
        const int white = std::memcmp(rgb, BLACK_WHITE + 3, 3) == 0;
        if (!white && std::memcmp(rgb, BLACK_WHITE, 3) != 0) {
            return 0;
        }
        map[i] = static_cast<uint8_t>(white);
    }
    const size_t pixels = static_cast<size_t>(indexed->width) * static_cast<size_t>(indexed->height);
    for (size_t at = 0; at < pixels; ++at) {
        indexed->pixels[at] = map[indexed->pixels[at]];
    }
    std::memset(indexed->palette, 0, sizeof indexed->palette);
    std::memcpy(indexed->palette, BLACK_WHITE, sizeof BLACK_WHITE);
    indexed->palette_size = 2;
    return 1;
}

// The smaller of 8 bits with a trailer and the 1-bit planar layouts that
// hold the colours; 0 on no memory.
int choose_layout(Picture* indexed, PcxWriteLayout* layout) {
    layout->bits_per_pixel = 8;
    layout->planes = 1;
    layout->write_trailer = 1;
    int planes = 0;
    // Two other colours, such as red and blue, fail the test unchanged and fall through to 2
    // planes. After a success the picture also suits 8 bits, because its pixels and palette were
    // changed together.
    if (indexed->palette_size <= 2 && make_black_and_white(indexed)) {
        planes = 1;
    } else if (indexed->palette_size <= 4) {
        planes = 2;
    } else if (indexed->palette_size <= 1 << HEADER_COLOURS_BITS) {
        planes = HEADER_COLOURS_BITS;
    }
    if (planes == 0) {
        return 1;
    }
    const int32_t planar_length = planes * pcx_plane_bytes(indexed->width, 1);
    const int32_t packed_length = pcx_plane_bytes(indexed->width, 8);
    // One buffer serves both measurements, and either layout can be the longer: at width 1, four
    // planes take 4 * 2 = 8 bytes against 2 packed, while at width 100 they take 4 * 14 = 56
    // against 100.
    const int32_t length = planar_length > packed_length ? planar_length : packed_length;
    uint8_t* line = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(length)));
    if (line == nullptr) {
        return 0;
    }
    // On equal sizes the 8-bit layout stays.
    if (file_size(indexed, 1, planes, line) < file_size(indexed, 8, 1, line)) {
        layout->bits_per_pixel = 1;
        layout->planes = static_cast<uint8_t>(planes);
        layout->write_trailer = 0;
    }
    heap_free(line);
    return 1;
}

} // namespace

int picture_write_pcx_lossless(const Picture* picture, FileStream* stream, Status* status) {
    Status own;
    Status* why = save_status(status, &own);
    PcxWriteLayout layout{};
    layout.bits_per_pixel = 8;
    if (has_transparency(picture)) {
        layout.planes = 4;
        return picture_write_pcx(picture, &layout, stream, why);
    }
    Picture* indexed = nullptr;
    switch (index_colours(picture, &indexed)) {
    case NO_MEMORY: return save_failed(why, Status::NO_MEMORY);
    // An indexed picture has at most 256 colours, so only RGB or opaque RGBA gets here, and both
    // formats accept 3 planes. Nothing was handed back in `indexed`, so there is nothing to free.
    case TOO_MANY_COLOURS: layout.planes = 3; return picture_write_pcx(picture, &layout, stream, why);
    case INDEXED_MADE: break;
    }
    int ok = choose_layout(indexed, &layout);
    // choose_layout reports only 0 or 1, and its one failure is the line buffer, so the status is
    // filled in here.
    if (!ok) {
        *why = Status::NO_MEMORY;
    } else {
        ok = picture_write_pcx(indexed, &layout, stream, why);
    }
    picture_free(indexed);
    return ok;
}

// The stream is opened before the layout is chosen, so running out of memory on the way discards
// the output as a failed write does.
int picture_save_pcx_lossless(const Picture* picture, const char* path, Status* status) {
    Status own;
    Status* why = save_status(status, &own);
    return save_to_file(path, why,
                        [&](FileStream* stream) { return picture_write_pcx_lossless(picture, stream, why); });
}

} // namespace pcximg
