// make_samples DIR: writes the kit's own sample pictures into DIR with the
// library's encoder, one or more for every layout the video modes use, and
// prints one line "file mode" per picture: the video mode it is made for.
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/exit_status.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/image_file.h"
#include "pcximg/format/pcx_format.h"
#include "samples/sample_drawing.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int EGA_LEVEL_STEP = 84;      // a 2-bit EGA colour level x 84: 0, 84, 168, 252
constexpr int DAC_STEP = 4;             // trailer components are 6-bit DAC values x 4
constexpr int CGA_BACKGROUND_SHIFT = 4; // palette byte 0, bits 7-4: background colour
constexpr uint8_t CGA_PALETTE_1 = 0x20; // palette byte 3, bit 5: CGA palette 1 (cyan, magenta, white)
constexpr uint8_t CGA_BLUE = 1;
constexpr uint8_t CGA_WHITE = 15;

// What the CGA shows with background blue and palette 1, for viewers that
// read the header palette as colours. Bytes 0 and 3 carry the settings; the
// others the CGA ignores.
const uint8_t CGA_LOOK[4][3] = {
    {CGA_BLUE << CGA_BACKGROUND_SHIFT, 0, 168}, {CGA_PALETTE_1, 168, 168}, {168, 0, 168}, {168, 168, 168}};

// The sixteen colours of the EGA/VGA default palette, as 2-bit levels.
const uint8_t EGA_LEVELS[16][3] = {
    {0, 0, 0}, {0, 0, 2}, {0, 2, 0}, {0, 2, 2}, {2, 0, 0}, {2, 0, 2}, {2, 1, 0}, {2, 2, 2},
    {1, 1, 1}, {1, 1, 3}, {1, 3, 1}, {1, 3, 3}, {3, 1, 1}, {3, 1, 3}, {3, 3, 1}, {3, 3, 3},
};
// A 200-line EGA monitor reads bit 4 of a colour code as intensity, so the
// code of brown's weak green (14h) shows light red there. Green A8h..80h has
// only the strong bit: code 06h, which that monitor shows brown, and a VGA
// shows a brown a little lighter.
constexpr int EGA_BROWN = 6;
const uint8_t BROWN_FOR_200_LINES[3] = {168, 128, 0};

// Mode 15 shows planes 0 and 2 (pixel values 0, 1, 4, 5) on a monochrome
// monitor that reads two bits of the colour code: bit 3 (blue's bit 6) the
// video, bit 4 (green's bit 6) the intensity. Each grey below is tinted just
// enough in blue to set those bits, so the EGA shows the level a VGA's DAC
// shows: black, normal, dim, bright.
const uint8_t MONO_FOUR_VALUES[4] = {0, 1, 4, 5};
const uint8_t MONO_FOUR_GREYS[4][3] = {{0, 0, 0}, {168, 168, 192}, {84, 84, 60}, {252, 252, 252}};

enum PaletteKind {
    PALETTE_CGA,
    PALETTE_CGA_MONO,
    PALETTE_MONO,
    PALETTE_MONO_FOUR,
    PALETTE_EGA_200,
    PALETTE_EGA,
    PALETTE_VGA
};
enum Drawing { DRAW_CGA_BARS, DRAW_TEST_CARD, DRAW_GRADIENT };

struct Sample {
    const char* file_name;
    int mode;
    int width;
    int height;
    int bits_per_pixel;
    int planes;
    PaletteKind palette;
    Drawing drawing;
    const char* label;
    int colours;                 // how many colours the drawing uses
    const uint8_t* pixel_values; // the pixel value of each drawn colour; null: its own number
};

const Sample SAMPLES[] = {
    {"cga4-bars.pcx", 4, 320, 200, 2, 1, PALETTE_CGA, DRAW_CGA_BARS, "CGA", 4, nullptr},
    {"mono-testcard.pcx", 6, 640, 200, 1, 1, PALETTE_CGA_MONO, DRAW_TEST_CARD, "MONO 640X200", 2, nullptr},
    {"ega16-testcard-320.pcx", 13, 320, 200, 1, 4, PALETTE_EGA_200, DRAW_TEST_CARD, "EGA 320X200", 16, nullptr},
    {"ega16-testcard-200.pcx", 14, 640, 200, 1, 4, PALETTE_EGA_200, DRAW_TEST_CARD, "EGA 640X200", 16, nullptr},
    {"mono4-testcard.pcx", 15, 640, 350, 1, 4, PALETTE_MONO_FOUR, DRAW_TEST_CARD, "MONO 640X350", 4, MONO_FOUR_VALUES},
    {"ega16-testcard-350.pcx", 16, 640, 350, 1, 4, PALETTE_EGA, DRAW_TEST_CARD, "EGA 640X350", 16, nullptr},
    {"mono-testcard-480.pcx", 17, 640, 480, 1, 1, PALETTE_MONO, DRAW_TEST_CARD, "MONO 640X480", 2, nullptr},
    {"ega16-testcard.pcx", 18, 640, 480, 1, 4, PALETTE_EGA, DRAW_TEST_CARD, "VGA 640X480", 16, nullptr},
    {"vga256-gradient.pcx", 19, 320, 200, 8, 1, PALETTE_VGA, DRAW_GRADIENT, "VGA 256", 256, nullptr},
};

// Vertical bars of the four CGA colours over a dithered ramp through them.
void draw_cga_bars(Canvas* canvas, const char* label) {
    const int bar_width = canvas->width / 4;
    const int bars_height = canvas->height * 5 / 8;
    for (int bar = 0; bar < 4; bar++) {
        fill_box(canvas, bar * bar_width, 0, bar_width, bars_height, static_cast<uint8_t>(bar));
    }
    const uint8_t ramp[4] = {0, 1, 2, 3};
    dither_ramp(canvas, 0, bars_height, canvas->width, canvas->height / 8, ramp, 4);
    const int text_top = bars_height + canvas->height / 8 + 8;
    fill_box(canvas, 0, text_top - 4, canvas->width, canvas->height - text_top + 4, 0);
    draw_text(canvas, (canvas->width - text_width(label, 4)) / 2, text_top, 4, label, 3);
    draw_ring(canvas, canvas->width / 2, bars_height / 2, 250, 30, 3);
}

// Grid, rings, a row of every colour, a grey ramp, corner blocks and a title.
void draw_test_card(Canvas* canvas, int colours, const char* label) {
    const uint8_t background = 0;
    const uint8_t foreground = static_cast<uint8_t>(colours - 1);
    fill_box(canvas, 0, 0, canvas->width, canvas->height, background);
    draw_grid(canvas, canvas->width / 16, canvas->height / 12, foreground);
    draw_ring(canvas, canvas->width / 2, canvas->height / 2, 450, 12, foreground);
    draw_ring(canvas, canvas->width / 2, canvas->height / 2, 200, 12, foreground);

    const int band_top = canvas->height * 5 / 12;
    const int band_height = canvas->height / 6;
    if (colours > 2) {
        const int bar_width = canvas->width * 3 / 4 / colours;
        const int bars_left = (canvas->width - bar_width * colours) / 2;
        for (int colour = 0; colour < colours; colour++) {
            fill_box(canvas, bars_left + colour * bar_width, band_top, bar_width, band_height,
                     static_cast<uint8_t>(colour));
        }
    } else {
        const uint8_t ramp[2] = {background, foreground};
        dither_ramp(canvas, canvas->width / 8, band_top, canvas->width * 3 / 4, band_height, ramp, 2);
    }

    const int corner = canvas->height / 12;
    fill_box(canvas, 0, 0, corner * 2, corner, foreground);
    fill_box(canvas, canvas->width - corner, canvas->height - corner, corner, corner, foreground);
    const int scale = canvas->height >= 350 ? 4 : 2;
    const int title_width = text_width(label, scale);
    const int title_top = canvas->height / 6;
    fill_box(canvas, (canvas->width - title_width) / 2 - scale * 2, title_top - scale * 2, title_width + scale * 4,
             7 * scale + scale * 4, background);
    draw_text(canvas, (canvas->width - title_width) / 2, title_top, scale, label, foreground);
}

// Indices of the 256-colour palette: 0-63 red, 64-127 green, 128-191 blue,
// 192-255 grey, each a ramp from dark to light.
void draw_gradient(Canvas* canvas, const char* label) {
    const int band_height = canvas->height / 5;
    for (int y = 0; y < canvas->height; y++) {
        for (int x = 0; x < canvas->width; x++) {
            const int band = y / band_height;
            const int step = x * 64 / canvas->width;
            const int index = band < 4 ? band * 64 + step : (x + y) & 0xFF;
            canvas->pixels[static_cast<long>(y) * canvas->width + x] = static_cast<uint8_t>(index);
        }
    }
    const int title_width = text_width(label, 3);
    draw_text(canvas, (canvas->width - title_width) / 2, band_height * 4 + 6, 3, label, 255);
}

void make_header_palette(const Sample& sample, uint8_t* palette) {
    std::memset(palette, 0, PCX_HEADER_PALETTE_SIZE);
    switch (sample.palette) {
    case PALETTE_CGA: std::memcpy(palette, CGA_LOOK, sizeof CGA_LOOK); break;
    case PALETTE_CGA_MONO:
        // The colour the background call sets: the CGA's foreground, so
        // white on black; an EGA or VGA takes it as the background.
        palette[0] = CGA_WHITE << CGA_BACKGROUND_SHIFT;
        std::memset(palette + 3, 3 * EGA_LEVEL_STEP, 3);
        break;
    case PALETTE_MONO: std::memset(palette + 3, 3 * EGA_LEVEL_STEP, 3); break;
    case PALETTE_MONO_FOUR:
        for (int level = 0; level < 4; level++) {
            std::memcpy(palette + 3 * MONO_FOUR_VALUES[level], MONO_FOUR_GREYS[level], 3);
        }
        break;
    case PALETTE_EGA:
    case PALETTE_EGA_200:
        for (int entry = 0; entry < PCX_HEADER_COLOURS; entry++) {
            for (int component = 0; component < 3; component++) {
                palette[3 * entry + component] = static_cast<uint8_t>(EGA_LEVELS[entry][component] * EGA_LEVEL_STEP);
            }
        }
        if (sample.palette == PALETTE_EGA_200) {
            std::memcpy(palette + 3 * EGA_BROWN, BROWN_FOR_200_LINES, 3);
        }
        break;
    case PALETTE_VGA: break;
    }
}

void make_trailer_palette(uint8_t* palette) {
    for (int index = 0; index < PCX_TRAILER_COLOURS; index++) {
        const int ramp = index / 64;
        const uint8_t level = static_cast<uint8_t>((index % 64) * DAC_STEP);
        uint8_t* rgb = palette + 3 * index;
        rgb[0] = ramp == 0 || ramp == 3 ? level : 0;
        rgb[1] = ramp == 1 || ramp == 3 ? level : 0;
        rgb[2] = ramp == 2 || ramp == 3 ? level : 0;
    }
}

int bytes_per_line(const Sample& sample) {
    const int bytes = (sample.width * sample.bits_per_pixel + 7) / 8;
    return bytes + (bytes & 1);
}

PcxHeader make_header(const Sample& sample) {
    PcxHeader header;
    std::memset(&header, 0, sizeof header);
    header.manufacturer = PCX_MANUFACTURER;
    header.version = PCX_VERSION_3_0;
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = static_cast<uint8_t>(sample.bits_per_pixel);
    pcx_set16(&header.x_max, sample.width - 1);
    pcx_set16(&header.y_max, sample.height - 1);
    pcx_set16(&header.h_dpi, sample.width);
    pcx_set16(&header.v_dpi, sample.height);
    make_header_palette(sample, header.header_palette);
    header.plane_count = static_cast<uint8_t>(sample.planes);
    pcx_set16(&header.bytes_per_line, bytes_per_line(sample));
    pcx_set16(&header.palette_type, PCX_PALETTE_COLOUR);
    pcx_set16(&header.screen_width, sample.width);
    pcx_set16(&header.screen_height, sample.height);
    return header;
}

int draw(const Sample& sample, Canvas* canvas) {
    if (!canvas_create(canvas, sample.width, sample.height)) {
        return 0;
    }
    switch (sample.drawing) {
    case DRAW_CGA_BARS: draw_cga_bars(canvas, sample.label); break;
    case DRAW_TEST_CARD: draw_test_card(canvas, sample.colours, sample.label); break;
    case DRAW_GRADIENT: draw_gradient(canvas, sample.label); break;
    }
    if (sample.pixel_values != nullptr) {
        const long pixels = static_cast<long>(canvas->width) * canvas->height;
        for (long i = 0; i < pixels; i++) {
            canvas->pixels[i] = sample.pixel_values[canvas->pixels[i]];
        }
    }
    return 1;
}

// Splits one row of values into the planes of a PCX line: plane k holds
// bits k x bits_per_pixel and up, leftmost pixel in the high bits. Padding
// bits are 1, as the format's writers leave them.
void pack_line(const Sample& sample, const uint8_t* row, uint8_t* line, int line_bytes) {
    const int stride = bytes_per_line(sample);
    const int bits = sample.bits_per_pixel;
    std::memset(line, 0xFF, static_cast<size_t>(line_bytes));
    for (int plane = 0; plane < sample.planes; plane++) {
        uint8_t* plane_bytes = line + plane * stride;
        std::memset(plane_bytes, 0, static_cast<size_t>((sample.width * bits + 7) / 8));
        for (int x = 0; x < sample.width; x++) {
            const int value = (row[x] >> (plane * bits)) & ((1 << bits) - 1);
            const int bit = x * bits;
            plane_bytes[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
        }
        const int used_bits = sample.width * bits;
        if (used_bits % 8 != 0) {
            plane_bytes[used_bits / 8] |= static_cast<uint8_t>(0xFF >> (used_bits % 8));
        }
    }
}

int write_lines(const Sample& sample, const Canvas& canvas, FileStream* stream) {
    const int line_bytes = bytes_per_line(sample) * sample.planes;
    auto* line = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(line_bytes)));
    if (line == nullptr) {
        return 0;
    }
    int ok = 1;
    for (int y = 0; y < sample.height && ok; y++) {
        pack_line(sample, canvas.pixels + static_cast<long>(y) * canvas.width, line, line_bytes);
        ok = encode_line(line, line_bytes, stream);
    }
    heap_free(line);
    return ok;
}

int write_trailer(FileStream* stream) {
    auto* palette = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (palette == nullptr) {
        return 0;
    }
    make_trailer_palette(palette);
    const int ok = file_put_byte(stream, PCX_TRAILER_MARKER) != FILE_EOF &&
                   file_write(palette, 3, PCX_TRAILER_COLOURS, stream) == PCX_TRAILER_COLOURS;
    heap_free(palette);
    return ok;
}

int write_sample(const Sample& sample, const std::string& path) {
    Canvas canvas;
    if (!draw(sample, &canvas)) {
        return 0;
    }
    ImageFile* image = image_open(path.c_str(), 1);
    if (image == nullptr) {
        canvas_release(&canvas);
        return 0;
    }
    image->header = make_header(sample);
    int ok = file_write(&image->header, PCX_HEADER_SIZE, 1, image->stream) == 1 &&
             write_lines(sample, canvas, image->stream) &&
             (sample.palette != PALETTE_VGA || write_trailer(image->stream));
    if (ok) {
        ok = image_close(image);
    } else {
        image_discard(image);
    }
    canvas_release(&canvas);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_samples DIR\n");
        return EXIT_FAILED;
    }
    for (const Sample& sample : SAMPLES) {
        const std::string path = std::string(argv[1]) + "/" + sample.file_name;
        if (!write_sample(sample, path)) {
            fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return EXIT_FAILED;
        }
        printf("%s %d\n", sample.file_name, sample.mode);
    }
    return 0;
}
