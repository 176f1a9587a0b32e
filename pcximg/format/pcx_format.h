// The PCX file layout, in one place.
//
// A PCX file is a 128-byte header, then the run-length-encoded scan lines,
// top to bottom, and in version-5 256-colour files a 769-byte palette trailer
// that ends the file (marker 0Ch, then 256 red/green/blue triples).
//
// Run-length encoding: a byte with both top bits set (C0h-FFh) is a count
// byte; its low six bits repeat the next byte 0-63 times. Any other byte
// stands for itself. Runs never cross from one scan line into the next.
//
// This header is shared by the library and by the header examiner, which
// links nothing else of the library: keep it self-contained.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcximg {

inline constexpr int PCX_HEADER_SIZE = 128;
inline constexpr uint8_t PCX_MANUFACTURER = 10;
inline constexpr uint8_t PCX_ENCODING_RLE = 1;

inline constexpr uint8_t PCX_RUN_FLAG = 0xC0;   // 11xxxxxx: a count byte
inline constexpr uint8_t PCX_COUNT_MASK = 0x3F; // its run length, 0-63
inline constexpr int PCX_MAX_RUN = 63;

inline constexpr uint8_t PCX_TRAILER_MARKER = 0x0C;
inline constexpr int PCX_TRAILER_COLOURS = 256;
inline constexpr int PCX_TRAILER_PALETTE_SIZE = PCX_TRAILER_COLOURS * 3;
inline constexpr int PCX_TRAILER_SIZE = 1 + PCX_TRAILER_PALETTE_SIZE; // 769, the last bytes of the file

inline constexpr int PCX_HEADER_COLOURS = 16;
inline constexpr int PCX_HEADER_PALETTE_SIZE = PCX_HEADER_COLOURS * 3;

// Version codes of the creating program.
inline constexpr uint8_t PCX_VERSION_2_5 = 0;
inline constexpr uint8_t PCX_VERSION_2_8_PALETTE = 2;
inline constexpr uint8_t PCX_VERSION_2_8_NO_PALETTE = 3; // the display leaves the adapter's colours alone
inline constexpr uint8_t PCX_VERSION_WINDOWS = 4;
inline constexpr uint8_t PCX_VERSION_3_0 = 5; // the only version searched for a trailer

// palette_type
inline constexpr int PCX_PALETTE_COLOUR = 1;
inline constexpr int PCX_PALETTE_GREY = 2;

// A signed 16-bit field stored little-endian, whatever the host's byte order.
struct PcxInt16 {
    uint8_t bytes[2];
};

inline int16_t pcx_get16(PcxInt16 field) {
    return static_cast<int16_t>(static_cast<uint16_t>(field.bytes[0] | (field.bytes[1] << 8)));
}

inline void pcx_set16(PcxInt16* field, int value) {
    field->bytes[0] = static_cast<uint8_t>(value & 0xFF);
    field->bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The 128-byte header exactly as stored in the file.
struct PcxHeader {
    uint8_t manufacturer;                            // 0: must be 10
    uint8_t version;                                 // 1: PCX_VERSION_*
    uint8_t encoding;                                // 2: must be 1
    uint8_t bits_per_pixel;                          // 3: bits of one pixel within one plane
    PcxInt16 x_min;                                  // 4
    PcxInt16 y_min;                                  // 6
    PcxInt16 x_max;                                  // 8: inclusive
    PcxInt16 y_max;                                  // 10: inclusive
    PcxInt16 h_dpi;                                  // 12
    PcxInt16 v_dpi;                                  // 14
    uint8_t header_palette[PCX_HEADER_PALETTE_SIZE]; // 16: 16 red, green, blue triples
    uint8_t reserved;                                // 64
    uint8_t plane_count;                             // 65
    PcxInt16 bytes_per_line;                         // 66: bytes of one plane of one scan line
    PcxInt16 palette_type;                           // 68
    PcxInt16 screen_width;                           // 70
    PcxInt16 screen_height;                          // 72
    uint8_t filler[54];                              // 74
};

static_assert(sizeof(PcxHeader) == PCX_HEADER_SIZE);
static_assert(offsetof(PcxHeader, x_min) == 4);
static_assert(offsetof(PcxHeader, h_dpi) == 12);
static_assert(offsetof(PcxHeader, header_palette) == 16);
static_assert(offsetof(PcxHeader, reserved) == 64);
static_assert(offsetof(PcxHeader, plane_count) == 65);
static_assert(offsetof(PcxHeader, bytes_per_line) == 66);
static_assert(offsetof(PcxHeader, palette_type) == 68);
static_assert(offsetof(PcxHeader, screen_width) == 70);
static_assert(offsetof(PcxHeader, filler) == 74);

// The one validity rule of the format; nothing else in a header is tested.
inline int pcx_header_is_valid(const PcxHeader* header) {
    return header->manufacturer == PCX_MANUFACTURER && header->encoding == PCX_ENCODING_RLE;
}

// Bytes of one decoded scan line, all planes: plane_count x bytes_per_line,
// computed in 32 bits so that wide many-plane lines do not wrap. A
// bytes_per_line below 1 holds no line and gives 0.
inline int32_t pcx_line_length(const PcxHeader* header) {
    const int32_t bytes_per_line = pcx_get16(header->bytes_per_line);
    if (bytes_per_line < 1) {
        return 0;
    }
    return static_cast<int32_t>(header->plane_count) * bytes_per_line;
}

// DCX, the multi-page container of PCX pages: a 32-bit little-endian magic
// number, then up to 1023 32-bit offsets of pages, ended by a zero offset.
inline constexpr uint32_t DCX_MAGIC = 987654321;
inline constexpr int DCX_MAX_PAGES = 1023;

// Encoding 0: scan lines stored as they are, which other readers accept.
inline constexpr uint8_t PCX_ENCODING_NONE = 0;

} // namespace pcximg
