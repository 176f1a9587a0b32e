// The reverse of the display path: the header and geometry that describe a
// screen, the handlers that copy its lines out of video memory, and the
// driver that writes them as a PCX file.
#include "pcximg/screen/capture.h"

#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "pcximg/format/encoder.h"
#include "pcximg/screen/palette_capture.h"
#include "pcximg/screen/pc_access.h"
#include "pcximg/screen/video_modes.h"

namespace pcximg {

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

constexpr uint8_t PAD_BYTE = 0xFF;
constexpr uint16_t ALL_PLANES_WRITTEN = 0x0F00 | SEQUENCER_MAP_MASK;

// 1 when every line of the page's screen lies inside the mode's window, so
// no capture of it can read past the window.
int screen_in_window(const VideoMode* row, uint16_t page_paragraphs) {
    const uint16_t segment = static_cast<uint16_t>(row->segment + page_paragraphs);
    for (int16_t line = 0; line < row->screen_height; line++) {
        if (!window_holds(row->window, segment, video_line_offset(row, line), row->line_stride)) {
            return 0;
        }
    }
    return 1;
}

void put_clamped_size(ImageFile* image, const VideoMode* row, int16_t width, int16_t height) {
    PcxHeader* header = &image->header;
    const int16_t w = width > row->screen_width ? row->screen_width : width;
    const int16_t h = height > row->screen_height ? row->screen_height : height;
    const int bits = w * row->bits_per_pixel;
    const int used_bits = bits % 8; // bits of the last byte that hold captured pixels
    image->line_bytes = static_cast<int16_t>((bits + 7) / 8);
    image->last_byte_mask = used_bits == 0 ? 0 : static_cast<uint16_t>(0xFF >> used_bits);
    pcx_set16(&header->x_max, w - 1);
    pcx_set16(&header->y_max, h - 1);
    pcx_set16(&header->bytes_per_line, image->line_bytes + image->line_bytes % 2);
}

// Where one screen line lies in video memory, and whether it may be read:
// only lines of the screen, and only inside the mode's window, as the
// display handlers write them.
struct LineSource {
    FarPtr address;
    int readable;
};

LineSource line_source(const ImageFile* image, int16_t line) {
    const VideoMode* row = image->mode;
    const auto segment = static_cast<uint16_t>(row->segment + image->page_paragraphs);
    const uint16_t offset = video_line_offset(row, line);
    const int readable = video_line_on_screen(row, line) &&
                         window_holds(row->window, segment, offset, static_cast<uint32_t>(image->line_bytes));
    return LineSource{far_pointer(segment, offset), readable};
}

// Copies one plane's line_bytes from the source to `plane`, then sets the
// bits right of the picture and the pad byte of an odd count to 1. A source
// that may not be read comes out as colour 0.
void grab_plane(const ImageFile* image, LineSource source, uint8_t* plane, int apply_mask) {
    const int16_t count = image->line_bytes;
    if (count < 1) {
        return;
    }
    if (source.readable) {
        far_copy(host_pointer(plane), source.address, static_cast<uint16_t>(count));
    } else {
        std::memset(plane, 0, static_cast<size_t>(count));
    }
    if (apply_mask) {
        plane[count - 1] = static_cast<uint8_t>(plane[count - 1] | image->last_byte_mask);
    }
    if (count % 2 == 1) {
        plane[count] = PAD_BYTE;
    }
}

LineHandler capture_handler(VideoLayout layout) {
    switch (layout) {
    case VideoLayout::CGA: return grab_line_cga;
    case VideoLayout::PLANAR: return grab_line_planar;
    case VideoLayout::VGA256: return grab_line_vga256;
    case VideoLayout::HERCULES: return grab_line_hercules;
    }
    return nullptr;
}

} // namespace

int prepare_capture(ImageFile* image, int16_t mode, int16_t page, int16_t width, int16_t height) {
    PcxHeader* header = &image->header;
    image->page_paragraphs = 0;
    header->manufacturer = PCX_MANUFACTURER;
    header->version = PCX_VERSION_3_0;
    header->encoding = PCX_ENCODING_RLE;
    pcx_set16(&header->x_min, 0);
    pcx_set16(&header->y_min, 0);
    header->reserved = 0;
    pcx_set16(&header->palette_type, PCX_PALETTE_COLOUR);
    std::memset(header->filler, 0, sizeof header->filler);

    const VideoMode* row = find_video_mode(mode);
    if (row == nullptr || width < 1 || height < 1) {
        image->status = row == nullptr ? Status::UNSUPPORTED_MODE : Status::BAD_SIZE;
        return 0;
    }
    image->mode = row;
    header->bits_per_pixel = row->bits_per_pixel;
    header->plane_count = row->plane_count;
    pcx_set16(&header->h_dpi, row->screen_width);
    pcx_set16(&header->v_dpi, row->screen_height);
    pcx_set16(&header->screen_width, row->screen_width);
    pcx_set16(&header->screen_height, row->screen_height);
    image->page_paragraphs = video_page_paragraphs(row, page);
    if (!screen_in_window(row, image->page_paragraphs)) {
        image->status = Status::PAGE_OUTSIDE;
        return 0;
    }
    put_clamped_size(image, row, width, height);
    image->line_handler = capture_handler(row->layout);
    if (!capture_palette(header->header_palette, mode)) {
        image->status = Status::NO_MEMORY;
        return 0;
    }
    return 1;
}

void grab_line_hercules(ImageFile* image, uint8_t* buffer, int16_t line) {
    grab_plane(image, line_source(image, line), buffer, 1);
}

void grab_line_cga(ImageFile* image, uint8_t* buffer, int16_t line) {
    grab_plane(image, line_source(image, line), buffer, 1);
}

void grab_line_vga256(ImageFile* image, uint8_t* buffer, int16_t line) {
    grab_plane(image, line_source(image, line), buffer, 0);
}

void grab_line_planar(ImageFile* image, uint8_t* buffer, int16_t line) {
    const LineSource source = line_source(image, line);
    const int bytes_per_line = pcx_get16(image->header.bytes_per_line);
    for (int plane = 0; plane < image->header.plane_count; plane++) {
        port_write_word(PORT_GRAPHICS, static_cast<uint16_t>((plane << 8) | GRAPHICS_READ_MAP_SELECT));
        grab_plane(image, source, buffer + plane * bytes_per_line, 1);
    }
    port_write_word(PORT_SEQUENCER, ALL_PLANES_WRITTEN);
}

namespace {

// Writes the screen of `mode` into the opened image's stream. 1 when every
// byte was written; 0 with *why set when a step failed (the stream then
// holds part of a file, for the caller to discard).
int write_capture(ImageFile* image, int16_t mode, int16_t page, int16_t width, int16_t height, Status* why) {
    int done = prepare_capture(image, mode, page, width, height);
    const int32_t length = pcx_line_length(&image->header);
    uint8_t* buffer = nullptr;
    if (done) {
        buffer = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(length)));
        done = buffer != nullptr;
        if (!done) {
            image->status = Status::NO_MEMORY;
        }
    }
    if (done) {
        done = file_write(&image->header, PCX_HEADER_SIZE, 1, image->stream) == 1;
    }
    const int16_t y_max = pcx_get16(image->header.y_max);
    for (int16_t line = 0; done && line <= y_max; line++) {
        image->line_handler(image, buffer, line);
        done = encode_line(buffer, length, image->stream);
    }
    if (done && mode == VGA256_MODE) {
        done = write_dac_trailer(image->stream);
    }
    heap_free(buffer);
    // Past the record's own steps, what failed was writing the file.
    *why = done || image->status != Status::OK ? image->status : Status::WRITE_FAILED;
    return done;
}

// The status to report: `own` when the caller gave none.
Status* status_out(Status* status, Status* own) { return status != nullptr ? status : own; }

} // namespace

int capture_to_file(const char* file_name, int16_t mode, int16_t page, int16_t width, int16_t height, Status* status) {
    Status own = Status::OK;
    Status* why = status_out(status, &own);
    ImageFile* image = image_open(file_name, 1);
    if (image == nullptr) {
        *why = open_failure_status();
        return 0;
    }
    // A failed capture is discarded rather than closed and deleted, so that
    // an earlier file of the name stays as it was.
    if (!write_capture(image, mode, page, width, height, why)) {
        image_discard(image);
        return 0;
    }
    const int closed = image_close(image);
    *why = closed ? Status::OK : Status::WRITE_FAILED;
    return closed;
}

int capture_to_memory(int16_t mode, int16_t page, int16_t width, int16_t height, uint8_t** bytes, size_t* size,
                      Status* status) {
    Status own = Status::OK;
    Status* why = status_out(status, &own);
    ImageFile* image = image_open_memory_output();
    if (image == nullptr) {
        *why = open_failure_status();
        return 0;
    }
    if (!write_capture(image, mode, page, width, height, why)) {
        image_discard(image);
        return 0;
    }
    size_t written = 0;
    uint8_t* block = image_close_memory_output(image, &written);
    if (block == nullptr) {
        *why = Status::WRITE_FAILED;
        return 0;
    }
    *why = Status::OK;
    *bytes = block;
    *size = written;
    return 1;
}

} // namespace pcximg
