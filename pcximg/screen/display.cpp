// Showing a PCX file: the display geometry of each mode, the handlers that
// copy one decoded line into video memory, and the whole-image driver.
#include "pcximg/screen/display.h"

#include "dos/dos_heap.h"
#include "pcximg/format/line_keep.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"
#include "pcximg/screen/video_window.h"

namespace pcximg {

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

constexpr uint16_t GRAPHICS_WRITE_MODE_0 = 0x0000 | GRAPHICS_MODE;    // Mode register 00h: write mode 0
constexpr uint16_t MAP_MASK_ALL_PLANES = 0x0F00 | SEQUENCER_MAP_MASK; // Map Mask 0Fh
constexpr int MAP_MASK_PLANES = 8; // planes from the eighth on shift out of the register's byte

// The bytes of each plane's part of the line buffer that go to the screen:
// line_bytes, but never more than a plane's part holds, so a header whose
// bytes_per_line is too small for its width cannot make a handler read or
// write past the buffer. 0 when the line holds nothing.
uint16_t plane_bytes_shown(const ImageFile* image) {
    const int32_t bytes_per_line = pcx_get16(image->header.bytes_per_line);
    if (image->header.plane_count == 0 || bytes_per_line < 1 || image->line_bytes < 1) {
        return 0;
    }
    return static_cast<uint16_t>(image->line_bytes < bytes_per_line ? image->line_bytes : bytes_per_line);
}

// Clears the pixels right of the image in its last byte, when that byte is
// among the ones shown.
void mask_last_byte(const ImageFile* image, uint8_t* plane, uint16_t count) {
    if (count == image->line_bytes) {
        plane[count - 1] = static_cast<uint8_t>(plane[count - 1] & image->last_byte_mask);
    }
}

// Where screen line `line` starts: the page's segment, the line's offset.
FarPtr line_start(const ImageFile* image, int16_t line) {
    const VideoMode* row = image->mode;
    return far_pointer(static_cast<uint16_t>(row->segment + image->page_paragraphs), video_line_offset(row, line));
}

// Whether `count` bytes (1 or more) of line `line` land on the screen,
// inside the mode's window.
int line_reaches_screen(const ImageFile* image, int16_t line, uint16_t count) {
    if (count == 0 || !video_line_on_screen(image->mode, line)) {
        return 0;
    }
    const FarPtr start = line_start(image, line);
    return window_holds(image->mode->window, start.segment, start.offset, count) ? 1 : 0;
}

// Copies the first plane of a line to line `line` of the record's one-plane
// mode, from the page's segment when the mode has pages, when the line lies
// on the screen and inside the mode's window.
void show_packed_line(const ImageFile* image, uint8_t* buffer, int16_t line, int masked) {
    const uint16_t count = plane_bytes_shown(image);
    if (!line_reaches_screen(image, line, count)) {
        return;
    }
    if (masked) {
        mask_last_byte(image, buffer, count);
    }
    far_copy(line_start(image, line), host_pointer(buffer), count);
}

LineHandler display_handler(VideoLayout layout) {
    switch (layout) {
    case VideoLayout::CGA: return show_line_cga;
    case VideoLayout::PLANAR: return show_line_planar;
    case VideoLayout::VGA256: return show_line_vga256;
    case VideoLayout::HERCULES: return show_line_hercules;
    }
    return nullptr;
}

} // namespace

LineKeep shown_part(const ImageFile* image, int16_t line) {
    const uint16_t count = plane_bytes_shown(image);
    if (!line_reaches_screen(image, line, count)) {
        return LineKeep{0, 0, 0};
    }
    const int32_t planes = image->mode->layout == VideoLayout::PLANAR ? image->header.plane_count : 1;
    return LineKeep{pcx_get16(image->header.bytes_per_line), count, planes};
}

int apply_file_palette(ImageFile* image, int16_t mode) {
    if (image->header.version == PCX_VERSION_2_8_NO_PALETTE) {
        return 1;
    }
    const int entries = image->has_vga_palette ? PCX_TRAILER_COLOURS : PCX_HEADER_COLOURS;
    if (!apply_palette_entries(image->palette, entries, mode)) {
        image->status = Status::PALETTE_FAILED;
        return 0;
    }
    return 1;
}

int prepare_display(ImageFile* image, int16_t mode, int16_t page) {
    if (!read_header(image)) {
        return 0;
    }
    image->palette = image->header.header_palette;
    image->has_vga_palette = 0;
    if (mode == VGA256_MODE && image->header.version == PCX_VERSION_3_0 && !read_vga_palette(image)) {
        return 0;
    }
    image->page_paragraphs = 0;
    const VideoMode* row = find_video_mode(mode);
    if (row == nullptr) {
        image->status = Status::UNSUPPORTED_MODE;
        return 0;
    }
    image->mode = row;
    // A negative width reads as a large unsigned one and is cut to the screen.
    auto width = static_cast<uint16_t>(pcx_get16(image->header.x_max) - pcx_get16(image->header.x_min) + 1);
    if (width >= static_cast<uint16_t>(row->screen_width)) {
        width = static_cast<uint16_t>(row->screen_width);
    }
    const uint32_t bits = static_cast<uint32_t>(width) * row->bits_per_pixel;
    const uint32_t last_bits = bits % 8;
    image->line_bytes = static_cast<int16_t>((bits + 7) / 8);
    if (row->layout == VideoLayout::VGA256) {
        image->last_byte_mask = 0;
    } else {
        image->last_byte_mask = last_bits == 0 ? 0xFF : (0xFF << (8 - last_bits)) & 0xFF;
    }
    image->page_paragraphs = video_page_paragraphs(row, page);
    image->line_handler = display_handler(row->layout);
    return 1;
}

void show_line_hercules(ImageFile* image, uint8_t* buffer, int16_t line) { show_packed_line(image, buffer, line, 1); }

void show_line_cga(ImageFile* image, uint8_t* buffer, int16_t line) { show_packed_line(image, buffer, line, 1); }

void show_line_vga256(ImageFile* image, uint8_t* buffer, int16_t line) { show_packed_line(image, buffer, line, 0); }

void show_line_planar(ImageFile* image, uint8_t* buffer, int16_t line) {
    const uint16_t count = plane_bytes_shown(image);
    if (!line_reaches_screen(image, line, count)) {
        return;
    }
    const auto bytes_per_line = static_cast<uint32_t>(pcx_get16(image->header.bytes_per_line));
    const FarPtr start = line_start(image, line);
    port_write_word(PORT_GRAPHICS, GRAPHICS_WRITE_MODE_0);
    for (int plane = 0; plane < image->header.plane_count; ++plane) {
        uint8_t* part = buffer + plane * bytes_per_line;
        mask_last_byte(image, part, count);
        const unsigned plane_bit = plane < MAP_MASK_PLANES ? 1u << plane : 0u;
        port_write_word(PORT_SEQUENCER, static_cast<uint16_t>(plane_bit << 8 | SEQUENCER_MAP_MASK));
        far_copy(start, host_pointer(part), count);
    }
    port_write_word(PORT_SEQUENCER, MAP_MASK_ALL_PLANES);
}

namespace {

// display_image on an opened image (null: it could not be opened), which it
// closes.
int show_image(ImageFile* image, int16_t mode, int16_t page, Status* status) {
    Status own = Status::OK;
    Status* why = status != nullptr ? status : &own;
    if (image == nullptr) {
        *why = open_failure_status();
        return 0;
    }
    if (!prepare_display(image, mode, page)) {
        *why = image->status;
        // Nothing was shown; the read stream's close can lose nothing.
        static_cast<void>(image_close(image));
        return 0;
    }
    int result = 1;
    const int32_t line_count = pcx_get16(image->header.y_max) - pcx_get16(image->header.y_min) + 1;
    const int32_t length = pcx_line_length(&image->header);
    auto* buffer = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(length)));
    if (buffer == nullptr) {
        image->status = Status::NO_MEMORY;
        result = 0;
    } else {
        if (file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START) != 0) {
            image->status = Status::CUT_SHORT;
            result = 0;
        }
        if (result) {
            result = apply_file_palette(image, mode);
        }
        // Lines of no bytes decode to nothing and show nothing: a header may
        // claim 32767 of them, and going through them would change nothing.
        const int32_t lines_to_go = length == 0 ? 0 : line_count;
        for (int32_t n = 0; result && n < lines_to_go; ++n) {
            // Lines past 32767 arrive as negative numbers, which no screen has.
            const auto line = static_cast<int16_t>(n);
            if (!decode_line_kept(image, buffer, length, shown_part(image, line))) {
                result = 0;
            } else {
                image->line_handler(image, buffer, line);
            }
        }
        heap_free(buffer);
    }
    *why = image->status;
    // A failed close fails the call as an unreadable file would; what was
    // shown stays.
    if (!image_close(image)) {
        result = 0;
        if (*why == Status::OK) {
            *why = Status::CUT_SHORT;
        }
    }
    return result;
}

} // namespace

int display_image(const char* file_name, int16_t mode, int16_t page, Status* status) {
    return show_image(image_open(file_name, 0), mode, page, status);
}

int display_image_memory(const void* bytes, size_t size, int16_t mode, int16_t page, Status* status) {
    return show_image(image_open_memory(bytes, size), mode, page, status);
}

} // namespace pcximg
