// The display-then-capture round trip, as VORTAN makes it, on bytes in
// memory (display_image_memory and capture_to_memory share the whole bodies
// of display_image and capture_to_file): for any file that displays, the
// capture is a file that our decoder reads back to exactly the pixels that
// were on the screen. The colours are compared where the capture can carry
// them (the 256-colour DAC, an EGA's palette registers through the save
// area); the pixels are compared under the first screen's colours, so that
// a palette the capture cannot read back (a VGA's DAC in the 16-colour
// modes, the CGA settings) does not hide them.
//
// In the planar modes the display writes every plane of the file, but the
// capture reads only the mode's own planes (one in mode 17; mode 15 keeps
// all four): a file with more planes than its mode can leave pixels on the
// screen that no capture of that mode holds, so such files are shown and
// captured but their pixels are not compared. Mode 15's monochrome monitor
// reads only registers 0, 1, 4 and 5 (planes 0 and 2), and of each only
// bits 3 and 4: an EGA's registers come back as the monitor reads them.
//
// With a call of the capture made to fail, capture_to_memory reports it and
// hands over no bytes (or, when only the adapter test lost its buffer,
// succeeds with the same pixels); either way it frees everything.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "fuzz/display_property.h"
#include "fuzz/fuzz_inputs.h"
#include "monitor/render.h"
#include "pc/bios/power_on.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/palette_capture.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/video_modes.h"

// Wider than VORTAN's 640 x 480 request so that Hercules graphics is taken
// whole too; every mode's screen limits it.
inline constexpr int16_t ROUNDTRIP_WIDTH = pcximg::pc::SCREEN_MAX_WIDTH;
inline constexpr int16_t ROUNDTRIP_HEIGHT = pcximg::pc::SCREEN_MAX_HEIGHT;

// The part of the screen that the capture takes: the file's picture, from
// the top left corner where the display puts it, sized as the display sizes
// it; the whole screen when the picture fills it or its size shows nothing.
// The rest of the screen holds the mode set's pixel value 0 on both sides,
// and a pixel the display puts there by mistake is on the first screen only,
// so the comparison still sees it; a small picture costs a small capture.
inline void roundtrip_extent(const uint8_t* file, size_t size, int16_t* width, int16_t* height) {
    using namespace pcximg;
    *width = ROUNDTRIP_WIDTH;
    *height = ROUNDTRIP_HEIGHT;
    PcxHeader header;
    if (size < sizeof header) {
        return;
    }
    std::memcpy(&header, file, sizeof header);
    const auto shown_width = static_cast<uint16_t>(pcx_get16(header.x_max) - pcx_get16(header.x_min) + 1);
    const int32_t shown_height = pcx_get16(header.y_max) - pcx_get16(header.y_min) + 1;
    if (shown_width >= 1 && shown_width < ROUNDTRIP_WIDTH) {
        *width = static_cast<int16_t>(shown_width);
    }
    if (shown_height >= 1 && shown_height < ROUNDTRIP_HEIGHT) {
        *height = static_cast<int16_t>(shown_height);
    }
}

// The adapter state that turns pixel values into colours.
struct ShownColours {
    uint8_t palette[16];
    uint8_t attribute_mode;
    uint8_t colour_plane_enable;
    uint8_t colour_select;
    uint8_t dac[256][3];
    uint8_t pel_mask;
    uint8_t cga_mode_control;
    uint8_t cga_colour_select;
    uint8_t hercules_mode_control;
    uint8_t hercules_config;
};

inline void take_shown_colours(ShownColours* colours) {
    using namespace pcximg::pc;
    const EgaVgaState& state = the_machine.ega_vga;
    std::memcpy(colours->palette, state.palette, sizeof colours->palette);
    colours->attribute_mode = state.attribute_mode;
    colours->colour_plane_enable = state.colour_plane_enable;
    colours->colour_select = state.colour_select;
    std::memcpy(colours->dac, state.dac, sizeof colours->dac);
    colours->pel_mask = state.pel_mask;
    colours->cga_mode_control = the_machine.cga.mode_control;
    colours->cga_colour_select = the_machine.cga.colour_select;
    colours->hercules_mode_control = the_machine.hercules.mode_control;
    colours->hercules_config = the_machine.hercules.config;
}

inline void put_shown_colours(const ShownColours* colours) {
    using namespace pcximg::pc;
    EgaVgaState& state = the_machine.ega_vga;
    std::memcpy(state.palette, colours->palette, sizeof colours->palette);
    state.attribute_mode = colours->attribute_mode;
    state.colour_plane_enable = colours->colour_plane_enable;
    state.colour_select = colours->colour_select;
    std::memcpy(state.dac, colours->dac, sizeof colours->dac);
    state.pel_mask = colours->pel_mask;
    the_machine.cga.mode_control = colours->cga_mode_control;
    the_machine.cga.colour_select = colours->cga_colour_select;
    the_machine.hercules.mode_control = colours->hercules_mode_control;
    the_machine.hercules.config = colours->hercules_config;
}

// Whether the capture of `mode` holds every plane the file put on the screen.
inline bool capture_holds_every_plane(const uint8_t* file, size_t size, int16_t mode) {
    using namespace pcximg;
    const VideoMode* row = find_video_mode(mode);
    if (row == nullptr || row->layout != VideoLayout::PLANAR) {
        return true;
    }
    constexpr size_t PLANE_COUNT_AT = offsetof(PcxHeader, plane_count);
    return size > PLANE_COUNT_AT && file[PLANE_COUNT_AT] <= row->plane_count;
}

inline int roundtrip_needs_save_area(int16_t mode) {
    using namespace pcximg;
    return mode >= FIRST_PLANAR_MODE && mode <= LAST_PLANAR_MODE && adapter_is_vga() != 1;
}

// Whether the EGA's palette registers show what they showed before: all
// of them alike, except in mode 15, where the monitor reads registers 0, 1,
// 4 and 5 and of each its video and intensity bits.
inline bool registers_show_alike(int16_t mode, const uint8_t* now, const uint8_t* before) {
    if (mode != pcximg::MONOCHROME_MODE) {
        return std::memcmp(now, before, pcximg::pc::PALETTE_REGISTERS) == 0;
    }
    constexpr uint8_t MONITOR_BITS = 0x18;
    for (const int entry : {0, 1, 4, 5}) {
        if (((now[entry] ^ before[entry]) & MONITOR_BITS) != 0) {
            return false;
        }
    }
    return true;
}

// The first pixel where the two pictures differ, or "" when they agree.
inline std::string picture_difference(const pcximg::pc::ScreenPicture& shown, const pcximg::pc::ScreenPicture& again) {
    char text[160];
    if (shown.width != again.width || shown.height != again.height) {
        std::snprintf(text, sizeof text, "the screens are %dx%d and %dx%d", shown.width, shown.height, again.width,
                      again.height);
        return text;
    }
    const size_t size = static_cast<size_t>(shown.width) * static_cast<size_t>(shown.height) * 3;
    if (std::memcmp(shown.rgb, again.rgb, size) == 0) {
        return "";
    }
    for (size_t at = 0; at < size; ++at) {
        if (shown.rgb[at] != again.rgb[at]) {
            const size_t pixel = at / 3;
            std::snprintf(text, sizeof text, "pixel (%zu, %zu) differs", pixel % static_cast<size_t>(shown.width),
                          pixel / static_cast<size_t>(shown.width));
            return text;
        }
    }
    return "";
}

// "" when every promise held, else the first one broken.
inline std::string roundtrip_violation(const uint8_t* data, size_t size) {
    using namespace pcximg::dos;
    using namespace pcximg::pc;
    using namespace pcximg;
    ScreenInput input;
    if (!split_screen_input(data, size, &input)) {
        return "";
    }
    const CardKind adapter = input.screen.adapter;
    const int16_t mode = input.screen.mode;
    char text[240];
    machine_reset_touched(adapter);
    fault_reset();
    const long long heap_before = heap_blocks_in_use();
    const uint32_t pointer_before = save_pointer_bytes();
    if (!set_display_mode(mode)) {
        std::snprintf(text, sizeof text, "the adapter refused mode %d", mode);
        return text;
    }
    SaveAreaHook* hook = nullptr;
    if (roundtrip_needs_save_area(mode) && !install_save_area(&hook)) {
        return "install_save_area failed with memory to spare";
    }
    const int version = input.file_size > 1 ? input.file[1] : 0;
    std::string problem;
    bool nothing_written = false;
    uint8_t* capture = nullptr;
    size_t capture_size = 0;
    if (display_image_memory(input.file, input.file_size, mode, 0)) {
        static ScreenPicture shown;
        static ScreenPicture again;
        static ShownColours colours;
        render_screen(&shown);
        take_shown_colours(&colours);
        arm_input_fault(input);
        int16_t width = 0;
        int16_t height = 0;
        roundtrip_extent(input.file, input.file_size, &width, &height);
        const int captured = capture_to_memory(mode, 0, width, height, &capture, &capture_size);
        const bool fired = input_fault_fired(input);
        fault_reset();
        const bool passed_over = fired && input.fault_kind == FAULT_HEAP_ALLOC;
        if (!captured && capture != nullptr) {
            problem = "a failed capture handed over bytes";
        } else if (!captured && !fired) {
            problem = "capture_to_memory failed after a successful display";
        } else if (captured && fired && !passed_over) {
            std::snprintf(text, sizeof text, "capture_to_memory gave 1 after %s:%lld failed",
                          fault_kind_name(input.fault_kind), input.fault_call);
            problem = text;
        } else if (!captured) {
            nothing_written = true;
        }
        if (hook != nullptr) {
            remove_save_area(hook);
            hook = nullptr;
        }
        if (problem.empty() && trap_count() != 0) {
            problem = "an access outside the video window";
        }
        if (problem.empty() && save_pointer_bytes() != pointer_before) {
            problem = "the BIOS save pointer was not put back";
        }
        if (problem.empty() && !nothing_written) {
            machine_reset_touched(adapter);
            set_display_mode(mode);
            if (roundtrip_needs_save_area(mode) && !install_save_area(&hook)) {
                heap_free(capture);
                return "install_save_area failed with memory to spare";
            }
            if (!display_image_memory(capture, capture_size, mode, 0)) {
                problem = "the captured file does not display";
            } else if (mode == VGA256_MODE &&
                       std::memcmp(the_machine.ega_vga.dac, colours.dac, sizeof colours.dac) != 0) {
                problem = "the 256 colours did not come back";
            } else if (adapter == CARD_EGA && mode >= FIRST_PLANAR_MODE && version != PCX_VERSION_2_8_NO_PALETTE &&
                       !registers_show_alike(mode, the_machine.ega_vga.palette, colours.palette)) {
                problem = "the EGA palette registers did not come back";
            } else if (capture_holds_every_plane(input.file, input.file_size, mode)) {
                put_shown_colours(&colours);
                render_screen(&again);
                problem = picture_difference(shown, again);
            }
            if (hook != nullptr) {
                remove_save_area(hook);
                hook = nullptr;
            }
        }
    }
    if (hook != nullptr) {
        remove_save_area(hook);
    }
    heap_free(capture);
    if (!problem.empty()) {
        std::snprintf(text, sizeof text, "mode %d on adapter %d: %s", mode, static_cast<int>(adapter), problem.c_str());
        return text;
    }
    if (trap_count() != 0) {
        return "an access outside the video window";
    }
    if (heap_blocks_in_use() != heap_before) {
        return "heap blocks left behind";
    }
    if (far_blocks_in_use() != 0) {
        return "far blocks left behind";
    }
    if (save_pointer_bytes() != pointer_before) {
        return "the BIOS save pointer was not put back";
    }
    return "";
}
