// A program outside the kit, built against an installed pcximg: writes a
// small PCX file with the encoder, shows it in mode 13, checks the colour
// the monitor shows, and captures the screen into a second file.
//   consumer DIR    (status 0 and "consumer: ok" on success)
#include <cstdio>
#include <cstring>
#include <string>

#include "dos_entry/dos_main.h"
#include "monitor/render.h"
#include "pcximg/format/encoder.h"
#include "pcximg/format/image_file.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Writes a picture 8 pixels wide and one line high, all of pixel value 4, through the kit's file
// layer and puts it through display, rendering and capture. The order in dos_main matters: the
// mode is set before the picture is shown, and the screen is rendered and captured before the
// default mode comes back. The helpers report success as nonzero, and dos_main turns a failure
// into a message and status 2.
constexpr int16_t MODE = 13;
constexpr int WIDTH = 8;
constexpr int PLANES = 4;
constexpr int BYTES_PER_LINE = 2;
constexpr int RED = 4; // pixel value 4: plane 2 alone

ScreenPicture screen;

int write_picture(const char* path) {
    ImageFile* image = image_open(path, 1);
    if (image == nullptr) {
        return 0;
    }
    PcxHeader* header = &image->header;
    // The zeros also set both minimum coordinates and y_max to 0, which makes the picture a single
    // line.
    std::memset(header, 0, sizeof *header);
    header->manufacturer = PCX_MANUFACTURER;
    header->version = PCX_VERSION_3_0;
    header->encoding = PCX_ENCODING_RLE;
    header->bits_per_pixel = 1;
    pcx_set16(&header->x_max, WIDTH - 1);
    header->header_palette[3 * RED] = 0xFC;
    header->plane_count = PLANES;
    pcx_set16(&header->bytes_per_line, BYTES_PER_LINE);
    pcx_set16(&header->palette_type, PCX_PALETTE_COLOUR);
    uint8_t line[PLANES * BYTES_PER_LINE] = {};
    // Planes follow one another in the line, two bytes each, so plane 2 starts at offset 4. Its
    // first byte sets bit 2 in all eight pixels, giving the value 4.
    line[2 * BYTES_PER_LINE] = 0xFF;
    int ok =
        file_write(header, PCX_HEADER_SIZE, 1, image->stream) == 1 && encode_line(line, sizeof line, image->stream);
    // The close comes first in the condition so that it also runs when a write has failed.
    return image_close(image) && ok;
}

} // namespace

int dos_main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer DIR\n");
        return 2;
    }
    const std::string picture = std::string(argv[1]) + "/red.pcx";
    const std::string capture = std::string(argv[1]) + "/captured.pcx";
    if (!write_picture(picture.c_str())) {
        std::fprintf(stderr, "consumer: cannot write %s\n", picture.c_str());
        return 2;
    }
    if (!set_display_mode(MODE) || !display_image(picture.c_str(), MODE, 0) || !render_screen(&screen)) {
        std::fprintf(stderr, "consumer: cannot show %s in mode %d\n", picture.c_str(), MODE);
        return 2;
    }
    const uint8_t* pixel = screen.rgb;
    // The palette byte FCh must appear on the monitor as full red, FFh.
    const int red = pixel[0] == 0xFF && pixel[1] == 0 && pixel[2] == 0;
    const int captured = capture_to_file(capture.c_str(), MODE, 0, 640, 480);
    // Done before the result is checked, so the default mode is back whether the check passes or
    // fails.
    set_display_mode(DEFAULT_MODE);
    if (!red || !captured) {
        std::fprintf(stderr, "consumer: shown %02X%02X%02X, captured %d\n", pixel[0], pixel[1], pixel[2], captured);
        return 2;
    }
    std::printf("consumer: ok\n");
    return 0;
}
