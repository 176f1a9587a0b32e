// JPEG through libjpeg-turbo. libjpeg reports errors by calling a function
// that must not return; it long-jumps back to the setjmp of the function
// that called the library, so those functions hold no object with a
// destructor, and what they free after the jump is volatile.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first, and jerror.h the
// configuration jpeglib.h includes.
#include <jpeglib.h>
// clang-format off
#include <jerror.h>
// clang-format on

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/readers.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t CHUNK_SIZE = 4096;
// A progressive file may hold any number of scans, each a pass over every
// coefficient: past this many it is a way to keep the decoder busy, not a
// picture (real files have ten or so).
constexpr int MOST_SCANS = 500;
// What libjpeg may allocate besides the picture: a progressive file keeps
// every coefficient (2 bytes, up to 4 components a pixel), plus tables.
constexpr int64_t COEFFICIENT_BYTES = 2 * 4;
constexpr int64_t TABLE_BYTES = int64_t{16} << 20;
constexpr unsigned SMALLEST_SCALE = 8; // libjpeg decodes at 1/2, 1/4 or 1/8 of the size by its inverse DCT

struct Reading {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr input;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    ByteSource* source;
    char message[JMSG_LENGTH_MAX];
    uint8_t chunk[CHUNK_SIZE];
};

Reading* reading_of(j_common_ptr info) { return static_cast<Reading*>(info->client_data); }

[[noreturn]] void stop(j_common_ptr info) {
    Reading* reading = reading_of(info);
    if (info->err->msg_code == JERR_INPUT_EOF) {
        std::snprintf(reading->message, sizeof reading->message, "the file ends early");
    } else {
        (*info->err->format_message)(info, reading->message);
    }
    std::longjmp(reading->jump, 1);
}

// Warnings that mean pixels were guessed (grey filled in, a scan skipped):
// the picture is not whole, so it is refused. The others leave it whole.
void on_message(j_common_ptr info, int level) {
    if (level >= 0) {
        return;
    }
    switch (info->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL: stop(info);
    default: break;
    }
}

void count_scans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MOST_SCANS) {
        std::snprintf(reading_of(info)->message, sizeof reading_of(info)->message, "more than %d scans", MOST_SCANS);
        std::longjmp(reading_of(info)->jump, 1);
    }
}

void start_input(j_decompress_ptr) {}
void end_input(j_decompress_ptr) {}

// The end of the source is an error, not the fake end-of-image marker that
// libjpeg's own sources insert (which fills the rest of the picture grey).
boolean fill_input(j_decompress_ptr info) {
    Reading* reading = reading_of(reinterpret_cast<j_common_ptr>(info));
    const size_t got = source_read_some(reading->source, reading->chunk, CHUNK_SIZE);
    if (got == 0) {
        ERREXIT(info, JERR_INPUT_EOF);
    }
    reading->input.next_input_byte = reading->chunk;
    reading->input.bytes_in_buffer = got;
    return TRUE;
}

void skip_input(j_decompress_ptr info, long count) {
    jpeg_source_mgr* input = info->src;
    while (count > static_cast<long>(input->bytes_in_buffer)) {
        count -= static_cast<long>(input->bytes_in_buffer);
        input->bytes_in_buffer = 0;
        fill_input(info);
    }
    input->next_input_byte += count;
    input->bytes_in_buffer -= static_cast<size_t>(count);
}

// Sets up the decompression on `source`; call after the setjmp.
void begin(Reading* reading, ByteSource* source) {
    reading->source = source;
    reading->info.err = jpeg_std_error(&reading->errors);
    reading->errors.error_exit = stop;
    reading->errors.emit_message = on_message;
    reading->info.client_data = reading;
    jpeg_create_decompress(&reading->info);
    reading->input.init_source = start_input;
    reading->input.fill_input_buffer = fill_input;
    reading->input.skip_input_data = skip_input;
    reading->input.resync_to_restart = jpeg_resync_to_restart;
    reading->input.term_source = end_input;
    reading->info.src = &reading->input;
    reading->progress.progress_monitor = count_scans;
    reading->info.progress = &reading->progress;
}

void damaged(const Reading* reading, char* reason) {
    std::snprintf(reason, REASON_SIZE, "damaged JPEG file: %s", reading->message);
}

// CMYK as RGB; a file with an Adobe marker stores the inks inverted, as
// Photoshop writes them.
void cmyk_to_rgb(const uint8_t* cmyk, int32_t width, int inverted, uint8_t* rgb) {
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* ink = cmyk + 4 * static_cast<size_t>(x);
        const int k = inverted ? ink[3] : 255 - ink[3];
        for (int c = 0; c < 3; ++c) {
            const int level = inverted ? ink[c] : 255 - ink[c];
            rgb[3 * static_cast<size_t>(x) + c] = static_cast<uint8_t>((level * k + 127) / 255);
        }
    }
}

// The largest reduction of the file's size that stays at least as large as
// the limits allow: a fraction of the pixels costs a fraction of the inverse
// DCT and of everything that follows.
unsigned scale_denominator(const jpeg_decompress_struct* info, const PictureLimits* limits) {
    unsigned denominator = 1;
    if (limits->least_width <= 0 || limits->least_height <= 0) {
        return denominator;
    }
    const auto least_width = static_cast<JDIMENSION>(limits->least_width);
    const auto least_height = static_cast<JDIMENSION>(limits->least_height);
    while (denominator < SMALLEST_SCALE && info->image_width / (2 * denominator) >= least_width &&
           info->image_height / (2 * denominator) >= least_height) {
        denominator *= 2;
    }
    return denominator;
}

} // namespace

int jpeg_read_size(ByteSource* source, int64_t* width, int64_t* height, char* reason) {
    Reading* reading = static_cast<Reading*>(heap_alloc_zeroed(1, sizeof(Reading)));
    if (reading == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return 0;
    }
    if (setjmp(reading->jump)) {
        damaged(reading, reason);
        jpeg_destroy_decompress(&reading->info);
        heap_free(reading);
        return 0;
    }
    begin(reading, source);
    jpeg_read_header(&reading->info, TRUE);
    *width = reading->info.image_width;
    *height = reading->info.image_height;
    jpeg_destroy_decompress(&reading->info);
    heap_free(reading);
    return 1;
}

Picture* jpeg_read(ByteSource* source, const PictureLimits* limits, char* reason) {
    Reading* reading = static_cast<Reading*>(heap_alloc_zeroed(1, sizeof(Reading)));
    if (reading == nullptr) {
        std::snprintf(reason, REASON_SIZE, "out of memory");
        return nullptr;
    }
    Picture* volatile picture = nullptr;
    uint8_t* volatile cmyk = nullptr;
    if (setjmp(reading->jump)) {
        damaged(reading, reason);
        heap_free(cmyk);
        picture_free(picture);
        jpeg_destroy_decompress(&reading->info);
        heap_free(reading);
        return nullptr;
    }
    begin(reading, source);
    jpeg_decompress_struct* info = &reading->info;
    jpeg_read_header(info, TRUE);
    if (!picture_fits(limits, info->image_width, info->image_height, reason)) {
        jpeg_destroy_decompress(info);
        heap_free(reading);
        return nullptr;
    }
    info->mem->max_memory_to_use = static_cast<long>(limits->max_pixels * COEFFICIENT_BYTES + TABLE_BYTES);
    const int four_inks = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = four_inks ? JCS_CMYK : JCS_RGB;
    info->scale_num = 1;
    info->scale_denom = scale_denominator(info, limits);
    jpeg_start_decompress(info);
    const auto width = static_cast<int32_t>(info->output_width);
    picture = picture_create(width, static_cast<int32_t>(info->output_height), PixelFormat::RGB);
    if (four_inks) {
        cmyk = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(width), 4));
    }
    if (picture == nullptr || (four_inks && cmyk == nullptr)) {
        std::snprintf(reading->message, sizeof reading->message, "out of memory");
        std::longjmp(reading->jump, 1);
    }
    while (info->output_scanline < info->output_height) {
        uint8_t* row = picture_row(picture, static_cast<int32_t>(info->output_scanline));
        JSAMPROW rows[1] = {four_inks ? cmyk : row};
        if (jpeg_read_scanlines(info, rows, 1) != 1) {
            ERREXIT(info, JERR_INPUT_EOF);
        }
        if (four_inks) {
            cmyk_to_rgb(cmyk, width, info->saw_Adobe_marker, row);
        }
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    heap_free(cmyk);
    heap_free(reading);
    return picture;
}
