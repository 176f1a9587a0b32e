// Shared set-up of the capture tests: a freshly powered-on PC, a scratch
// folder, direct access to video memory for fixtures, and the checks every
// test ends with (no access outside the video windows, no heap or far block
// left behind).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pc/bios/bios_data_area.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pcximg/format/image_file.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/pc_access.h"
#include "tests/support/test_files.h"

struct CaptureTest : ::testing::Test {
    ScratchDir dir;
    long long heap_before = 0;
    long long far_before = 0;

    void power_on(pcximg::pc::CardKind adapter) {
        pcximg::pc::machine_reset(adapter);
        pcximg::dos::fault_reset();
        heap_before = pcximg::dos::heap_blocks_in_use();
        far_before = pcximg::pc::far_blocks_in_use();
    }
    // Powers on and sets the mode; fails the test when the adapter lacks it.
    void power_on_in_mode(pcximg::pc::CardKind adapter, int16_t mode) {
        power_on(adapter);
        ASSERT_NE(pcximg::set_display_mode(mode), 0) << "mode " << mode;
    }
    void SetUp() override { power_on(pcximg::pc::CARD_VGA); }
    void TearDown() override {
        using namespace pcximg::pc;
        pcximg::dos::fault_reset();
        EXPECT_EQ(trap_count(), 0) << "first faulting address " << std::hex << the_machine.trap.first_address;
        EXPECT_EQ(pcximg::dos::heap_blocks_in_use(), heap_before);
        EXPECT_EQ(far_blocks_in_use(), far_before);
    }
};

inline const char* adapter_name(pcximg::pc::CardKind adapter) {
    using namespace pcximg::pc;
    switch (adapter) {
    case CARD_VGA: return "VGA";
    case CARD_EGA: return "EGA";
    case CARD_CGA: return "CGA";
    case CARD_HERCULES: return "Hercules";
    }
    return "?";
}

// Writes bytes to one plane of the EGA/VGA at A000h:offset, through the Map
// Mask as a program would, and enables all planes again.
inline void write_plane(int plane, uint32_t offset, const Bytes& bytes) {
    using namespace pcximg;
    port_write_word(PORT_SEQUENCER, static_cast<uint16_t>(((1u << plane) << 8) | SEQUENCER_MAP_MASK));
    for (size_t i = 0; i < bytes.size(); i++) {
        const uint32_t linear = 0xA0000 + offset + static_cast<uint32_t>(i);
        pcximg::pc::memory_write_byte(
            pcximg::pc::far_pointer(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0x0F)),
            bytes[i]);
    }
    port_write_word(PORT_SEQUENCER, 0x0F00 | SEQUENCER_MAP_MASK);
}

// Writes bytes through the CPU view at segment:offset (packed modes, mode 19).
inline void write_video(uint16_t segment, uint16_t offset, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        pcximg::pc::memory_write_byte(pcximg::pc::far_pointer(segment, static_cast<uint16_t>(offset + i)), bytes[i]);
    }
}

// count bytes counting up from first: a run that shows where it was read.
inline Bytes marker(uint8_t first, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

// The record of an output file, prepared for a capture; null when the file
// cannot be opened. The caller closes it.
inline pcximg::ImageFile* prepared_capture(const std::string& path, int16_t mode, int16_t page, int16_t width,
                                           int16_t height, int* prepared) {
    using namespace pcximg;
    ImageFile* image = image_open(path.c_str(), 1);
    *prepared = image == nullptr ? 0 : prepare_capture(image, mode, page, width, height);
    return image;
}

// The 16 colours of a header palette as 0xRRGGBB values.
inline std::vector<uint32_t> palette_colours(const uint8_t* palette) {
    std::vector<uint32_t> colours(pcximg::PCX_HEADER_COLOURS);
    for (int i = 0; i < pcximg::PCX_HEADER_COLOURS; i++) {
        colours[i] = (uint32_t{palette[3 * i]} << 16) | (uint32_t{palette[3 * i + 1]} << 8) | palette[3 * i + 2];
    }
    return colours;
}

// The 0040:00A8h double word, byte for byte.
inline Bytes save_pointer_bytes() {
    using namespace pcximg::pc;
    Bytes bytes(4);
    for (int i = 0; i < 4; i++) {
        bytes[i] = memory_read_byte(far_pointer(BDA_SEGMENT, static_cast<uint16_t>(BDA_SAVE_POINTER + i)));
    }
    return bytes;
}

// Where line y of the screen starts, relative to the mode's segment of page 0.
inline uint32_t screen_line_offset(int16_t mode, int y) {
    if (mode == 19) {
        return static_cast<uint32_t>(y) * 320;
    }
    if (mode == pcximg::HERCULES_MODE) {
        return static_cast<uint32_t>(y % 4) * 0x2000 + static_cast<uint32_t>(y / 4) * 90;
    }
    if (mode >= 4 && mode <= 6) {
        return static_cast<uint32_t>(y % 2) * 0x2000 + static_cast<uint32_t>(y / 2) * 80;
    }
    return static_cast<uint32_t>(y) * (mode == 13 ? 40 : 80);
}

// The screen of a mode (page 0) and how its lines are laid out.
struct ScreenShape {
    int width;
    int height;
    int bits_per_pixel;
    int planes;
    int plane_bytes; // bytes of one plane's line
};

inline ScreenShape screen_shape(int16_t mode) {
    switch (mode) {
    case 4:
    case 5: return {320, 200, 2, 1, 80};
    case 6: return {640, 200, 1, 1, 80};
    case 13: return {320, 200, 1, 4, 40};
    case 14: return {640, 200, 1, 4, 80};
    case 15: return {640, 350, 1, 4, 80}; // all four planes, as video memory holds them
    case 16: return {640, 350, 1, 4, 80};
    case 17: return {640, 480, 1, 1, 80};
    case 18: return {640, 480, 1, 4, 80};
    case 19: return {320, 200, 8, 1, 320};
    default: return {720, 348, 1, 1, 90};
    }
}

// Fills the whole screen of the current mode (page 0) with bytes from a
// small generator and returns each line as a full-screen capture holds it:
// the planes one after the other.
inline std::vector<Bytes> fill_screen(int16_t mode, uint32_t seed) {
    const ScreenShape shape = screen_shape(mode);
    std::vector<Bytes> lines(static_cast<size_t>(shape.height));
    uint32_t state = seed;
    for (int y = 0; y < shape.height; y++) {
        for (int plane = 0; plane < shape.planes; plane++) {
            Bytes part(static_cast<size_t>(shape.plane_bytes));
            for (uint8_t& byte : part) {
                state = state * 1103515245u + 12345u;
                byte = static_cast<uint8_t>(state >> 16);
            }
            const uint32_t offset = screen_line_offset(mode, y);
            if (mode >= 13 && mode <= 18) {
                write_plane(plane, offset, part);
            } else {
                const uint16_t segment = mode == 19 ? 0xA000 : mode == pcximg::HERCULES_MODE ? 0xB000 : 0xB800;
                write_video(segment, static_cast<uint16_t>(offset), part);
            }
            lines[y].insert(lines[y].end(), part.begin(), part.end());
        }
    }
    return lines;
}

// Requests the capture refuses before it writes anything, with the reason.
struct RefusedCapture {
    int16_t mode;
    int16_t page;
    int16_t width;
    int16_t height;
    pcximg::Status status;
};
inline constexpr RefusedCapture REFUSED_CAPTURES[] = {{7, 0, 640, 480, pcximg::Status::UNSUPPORTED_MODE},
                                                      {20, 0, 640, 480, pcximg::Status::UNSUPPORTED_MODE},
                                                      {18, 0, 0, 480, pcximg::Status::BAD_SIZE},
                                                      {18, 0, 640, 0, pcximg::Status::BAD_SIZE},
                                                      {13, 8, 640, 480, pcximg::Status::PAGE_OUTSIDE}};
