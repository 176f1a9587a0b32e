// What display_image promises for any file (here the bytes as they are, with
// display_image_memory, which shares display_image's whole body), in every mode on every adapter:
// it succeeds exactly when the header is valid, the trailer it needs can be
// found and every scan line decodes; it touches no memory outside the
// mode's video window (the fault trap stays clear); it frees everything it
// took; it leaves the mode and the BIOS save pointer
// alone. With a call made to fail on the way it still frees and closes
// everything, and it reports the failure, except where a failed allocation
// only makes the adapter test answer "not a VGA".
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "fuzz/fuzz_inputs.h"
#include "fuzz/reference_decoder.h"
#include "pc/bios/bios_data_area.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video/mode_table.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/pc_access.h"

// Whether display_image must succeed on this file in this mode.
inline int reference_display_result(const uint8_t* file, size_t size, int16_t mode) {
    using namespace pcximg;
    PcxHeader header;
    if (!reference_header(file, size, &header)) {
        return 0;
    }
    if (mode == VGA256_MODE && header.version == PCX_VERSION_3_0 && size < PCX_TRAILER_SIZE) {
        return 0;
    }
    const int32_t line_count = pcx_get16(header.y_max) - pcx_get16(header.y_min) + 1;
    const int32_t length = pcx_line_length(&header);
    ReferenceStream stream{file, size, PCX_HEADER_SIZE, 0};
    std::vector<uint8_t> line;
    line.reserve(static_cast<size_t>(length));
    for (int32_t n = 0; n < line_count; ++n) {
        if (!reference_decode_line(&stream, &line, length)) {
            return 0;
        }
    }
    return 1;
}

// The four bytes at 0040:00A8h.
inline uint32_t save_pointer_bytes() {
    using namespace pcximg::pc;
    const FarPtr table = memory_read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
    return static_cast<uint32_t>(table.segment) << 16 | table.offset;
}

// "" when every promise held, else the first one broken.
inline std::string display_violation(const uint8_t* data, size_t size) {
    using namespace pcximg::dos;
    using namespace pcximg::pc;
    using namespace pcximg;
    ScreenInput input;
    if (!split_screen_input(data, size, &input)) {
        return "";
    }
    machine_reset_touched(input.screen.adapter);
    fault_reset();
    char text[200];
    const int16_t mode = input.screen.mode;
    if (!set_display_mode(mode)) {
        std::snprintf(text, sizeof text, "the adapter refused mode %d", mode);
        return text;
    }
    const uint32_t pointer_before = save_pointer_bytes();
    const long long heap_before = heap_blocks_in_use();
    const long long far_before = far_blocks_in_use();

    arm_input_fault(input);
    const int shown = display_image_memory(input.file, input.file_size, mode, input.page);
    const bool fired = input_fault_fired(input);
    fault_reset();
    const int wanted = reference_display_result(input.file, input.file_size, mode);
    if (trap_count() != 0) {
        std::snprintf(text, sizeof text, "mode %d page %d: access outside the video window at %05X", mode, input.page,
                      the_machine.trap.first_address);
        return text;
    }
    const bool passed_over = fired && input.fault_kind == FAULT_HEAP_ALLOC;
    if (fired && !passed_over && shown != 0) {
        std::snprintf(text, sizeof text, "mode %d: display_image_memory gave 1 after %s:%lld failed", mode,
                      fault_kind_name(input.fault_kind), input.fault_call);
        return text;
    }
    if ((!fired || (passed_over && shown)) && shown != wanted) {
        std::snprintf(text, sizeof text, "mode %d page %d: display_image_memory gave %d where %d was due", mode,
                      input.page, shown, wanted);
        return text;
    }
    if (heap_blocks_in_use() != heap_before) {
        return "heap blocks left behind (a record not closed, or closed twice)";
    }
    if (far_blocks_in_use() != far_before) {
        return "far blocks left behind";
    }
    if (the_machine.mode != mode) {
        return "the display changed the video mode";
    }
    if (save_pointer_bytes() != pointer_before) {
        return "the display moved the BIOS save pointer";
    }
    set_display_mode(DEFAULT_MODE);
    if (the_machine.mode != the_machine.start_mode) {
        return "the start-up mode did not come back";
    }
    return "";
}
