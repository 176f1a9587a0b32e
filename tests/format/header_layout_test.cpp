// PcxHeader holds the 128 stored bytes: offsets, widths, little-endian
// signed fields, and the line length computed without wrapping.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"
#include "tests/format/codec_fixtures.h"

using namespace pcximg;

namespace {

// Checks that a header loaded by read_header is held byte for byte as stored, and that the helpers
// working on header fields give the right numbers. The first test sends a patterned header through
// an image, compares it whole, then compares single fields with values that stored16 works out
// from the raw bytes. The other tests need no image: they fill PcxInt16 values or headers from
// tables and call the helpers directly.
Bytes distinct_header_bytes() {
    Bytes bytes(PCX_HEADER_SIZE);
    for (int i = 0; i < PCX_HEADER_SIZE; ++i) {
        // The factor 3 is odd, so the 128 values differ modulo 256, and a field taken from a
        // neighbouring offset shows a wrong value.
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3 + 1);
    }
    // read_header refuses a wrong manufacturer or encoding, so the pattern's own 1 and 7 have to
    // give way at these two offsets.
    bytes[0] = PCX_MANUFACTURER;
    bytes[2] = PCX_ENCODING_RLE;
    return bytes;
}

int16_t stored16(const Bytes& bytes, int offset) {
    // The low byte comes first, and the cast brings in the sign: offset 66 holds 199 and 202,
    // which make 51911 and so -13625.
    return static_cast<int16_t>(bytes[static_cast<size_t>(offset)] | bytes[static_cast<size_t>(offset) + 1] << 8);
}

TEST(PcxHeaderLayout, ReadHeaderKeepsEveryByteAtItsOffset) {
    const Bytes stored = distinct_header_bytes();
    ImageFile* image = open_image_bytes(stored);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(read_header(image), 1);
    const PcxHeader& header = image->header;
    Bytes held(PCX_HEADER_SIZE);
    std::memcpy(held.data(), &header, PCX_HEADER_SIZE);
    // Equal bytes alone do not show which field covers which offset; the table and the single
    // checks below settle that.
    EXPECT_EQ(held, stored);

    struct Field {
        const char* name;
        PcxInt16 value;
        int offset;
    };
    const Field fields[] = {
        {"x_min", header.x_min, 4},
        {"y_min", header.y_min, 6},
        {"x_max", header.x_max, 8},
        {"y_max", header.y_max, 10},
        {"h_dpi", header.h_dpi, 12},
        {"v_dpi", header.v_dpi, 14},
        {"bytes_per_line", header.bytes_per_line, 66},
        {"palette_type", header.palette_type, 68},
        {"screen_width", header.screen_width, 70},
        {"screen_height", header.screen_height, 72},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(pcx_get16(field.value), stored16(stored, field.offset)) << field.name;
    }
    EXPECT_EQ(header.version, stored[1]);
    EXPECT_EQ(header.bits_per_pixel, stored[3]);
    EXPECT_EQ(header.header_palette[0], stored[16]);
    EXPECT_EQ(header.header_palette[47], stored[63]);
    EXPECT_EQ(header.reserved, stored[64]);
    EXPECT_EQ(header.plane_count, stored[65]);
    EXPECT_EQ(header.filler[0], stored[74]);
    EXPECT_EQ(header.filler[53], stored[127]);
    EXPECT_EQ(image_close(image), 1);
}

TEST(PcxHeaderLayout, SixteenBitFieldsAreSignedLittleEndian) {
    struct Case {
        uint8_t low;
        uint8_t high;
        int value;
    };
    const Case cases[] = {
        {0x00, 0x00, 0},      {0x3F, 0x01, 319}, {0xFF, 0x7F, 32767},
        {0x00, 0x80, -32768}, {0xFF, 0xFF, -1},  {0x80, 0x00, 128},
    };
    for (const Case& c : cases) {
        PcxInt16 field{{c.low, c.high}};
        EXPECT_EQ(pcx_get16(field), c.value);
        // No case contains 0xAA, so a byte that pcx_set16 failed to store would show.
        PcxInt16 written{{0xAA, 0xAA}};
        pcx_set16(&written, c.value);
        EXPECT_EQ(written.bytes[0], c.low) << c.value;
        EXPECT_EQ(written.bytes[1], c.high) << c.value;
    }
}

TEST(PcxHeaderLayout, LineLengthIsPlanesTimesBytesPerLineWithoutWrapping) {
    struct Case {
        int planes;
        int bytes_per_line;
        int32_t length;
    };
    // In 16 bits, 3 x 30000 = 90000 would wrap to 24464. Negative widths must give 0, not a
    // negative length such as 4 x -2 = -8, because callers size line buffers by the result.
    const Case cases[] = {
        {1, 320, 320},     {4, 80, 320}, {255, 32767, 255 * 32767}, // beyond 16 bits
        {3, 30000, 90000}, {0, 80, 0},   {4, 0, 0},
        {4, -2, 0}, // bytes_per_line is signed: a negative one holds no line
        {1, -32768, 0},
    };
    for (const Case& c : cases) {
        PcxHeader header = make_header(5, 8, c.planes, 8, 1, c.bytes_per_line);
        EXPECT_EQ(pcx_line_length(&header), c.length) << c.planes << " x " << c.bytes_per_line;
    }
}

TEST(PcxHeaderLayout, ValidityIsManufacturerAndEncodingOnly) {
    struct Case {
        int manufacturer;
        int encoding;
        int version;
        int valid;
    };
    const Case cases[] = {
        {10, 1, 5, 1}, {10, 1, 9, 1}, {10, 1, 1, 1}, {10, 1, 7, 1}, {10, 1, 255, 1},
        {10, 2, 5, 0}, {10, 0, 5, 0}, {11, 1, 5, 0}, {0, 1, 5, 0},  {10, 1, 0, 1},
    };
    for (const Case& c : cases) {
        PcxHeader header = make_header(c.version, 8, 1, 8, 1, 8);
        header.manufacturer = static_cast<uint8_t>(c.manufacturer);
        header.encoding = static_cast<uint8_t>(c.encoding);
        // Fields no reader tests: nonsense must not matter.
        header.plane_count = 0;
        // With x_min 500 and x_max -3 the picture's extent runs backwards, yet the expected result
        // still follows from manufacturer and encoding alone.
        pcx_set16(&header.x_min, 500);
        pcx_set16(&header.x_max, -3);
        EXPECT_EQ(pcx_header_is_valid(&header), c.valid) << c.manufacturer << " " << c.encoding << " " << c.version;
    }
}

} // namespace
