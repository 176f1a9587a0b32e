// Shared set-up of the display tests: a freshly powered-on PC, a scratch
// folder, and the checks every test ends with (no access outside the video
// windows, no heap block left behind).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pcximg/format/image_file.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/video_modes.h"
#include "tests/support/test_files.h"

struct DisplayTest : ::testing::Test {
    ScratchDir dir;
    long long heap_before = 0;

    void power_on(pcximg::pc::CardKind adapter) {
        pcximg::pc::machine_reset(adapter);
        pcximg::dos::fault_reset();
        heap_before = pcximg::dos::heap_blocks_in_use();
    }
    void SetUp() override { power_on(pcximg::pc::CARD_VGA); }
    void TearDown() override {
        pcximg::dos::fault_reset();
        EXPECT_EQ(pcximg::pc::trap_count(), 0)
            << "first faulting address " << std::hex << pcximg::pc::the_machine.trap.first_address;
        EXPECT_EQ(pcximg::dos::heap_blocks_in_use(), heap_before);
    }

    // Writes `bytes` as a file of the scratch folder and returns its path.
    std::string put(const std::string& name, const Bytes& bytes) {
        write_bytes(dir.file(name), bytes);
        return dir.file(name);
    }
};

// A header whose x_min/x_max and y_min/y_max are given directly.
inline pcximg::PcxHeader header_spanning(int version, int bits_per_pixel, int planes, int x_min, int x_max, int y_min,
                                         int y_max, int bytes_per_line) {
    using namespace pcximg;
    PcxHeader header = make_header(version, bits_per_pixel, planes, 1, 1, bytes_per_line);
    pcx_set16(&header.x_min, x_min);
    pcx_set16(&header.x_max, x_max);
    pcx_set16(&header.y_min, y_min);
    pcx_set16(&header.y_max, y_max);
    return header;
}

// An open record of the file at `path` after prepare_display, or null (the
// record is then closed). The caller closes it with image_close.
inline pcximg::ImageFile* open_prepared(const std::string& path, int16_t mode, int16_t page, int* prepared) {
    using namespace pcximg;
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        *prepared = 0;
        return nullptr;
    }
    *prepared = prepare_display(image, mode, page);
    return image;
}

// The byte the CPU reads at segment:offset in the current mode.
inline uint8_t cpu_byte(uint16_t segment, uint16_t offset) {
    return pcximg::pc::memory_read_byte(pcximg::pc::far_pointer(segment, offset));
}

// What the screen holds: in the planar modes the four planes, otherwise one
// CPU view of the whole video memory of the mode.
inline std::vector<Bytes> screen_memory(const pcximg::VideoMode* row) {
    if (row->layout == pcximg::VideoLayout::PLANAR) {
        std::vector<Bytes> planes;
        for (const auto& plane : pcximg::pc::the_machine.ega_vga.planes) {
            planes.emplace_back(plane, plane + 0x10000);
        }
        return planes;
    }
    const uint32_t size = row->layout == pcximg::VideoLayout::CGA ? 0x4000 : 0x10000;
    Bytes view(size);
    for (uint32_t at = 0; at < size; ++at) {
        view[at] = cpu_byte(row->segment, static_cast<uint16_t>(at));
    }
    return {view};
}
