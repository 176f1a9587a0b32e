// LUMISK: shows a PCX file in a video mode named on the command line, waits
// for a key and gives the adapter back in the mode it had at start.
#include <cstdint>
#include <cstdio>

#include "dos/entry/console.h"
#include "dos/entry/dos_main.h"
#include "pcximg/adapter.h"
#include "pcximg/display.h"
#include "programs/common/help_option.h"
#include "programs/common/mode_argument.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 2;
constexpr int ARGUMENT_COUNT = 3; // the program's name, the file, the mode
constexpr int KEY_WAITING = 0xFF;

const char* const BANNER = "\nLUMISK - PCX Image File Display Demonstration Program\n";

const char* const USAGE[] = {
    "  Synopsis:  This public domain program displays a Paintbrush (R) PCX-format\n",
    "             image file.\n",
    "\n",
    "  Usage:     LUMISK filename video_mode\n",
    "\n",
    "             where \"filename\" is the name of a PCX-format image file and\n",
    "             \"video_mode\" is an MS-DOS video mode.  Valid values are:\n",
    "\n",
    "                4   - 320 x 200 4-color CGA\n",
    "                5   - 320 x 200 4-color CGA (color burst off)\n",
    "                6   - 640 x 200 2-color CGA\n",
    "               13   - 320 x 200 16-color EGA/VGA\n",
    "               14   - 640 x 200 16-color EGA/VGA\n",
    "               15   - 640 x 350 2-color EGA/VGA\n",
    "               16   - 640 x 350 16-color EGA/VGA\n",
    "               17   - 640 x 480 2-color VGA\n",
    "               18   - 640 x 480 16-color VGA\n",
    "               19   - 320 x 200 256-color VGA\n",
    "\n",
    "             The file must be compatible with the indicated video mode.\n",
    nullptr,
};

void wait_for_key() {
    while (console_key_waiting() != KEY_WAITING) {
    }
    console_read_key();
}

} // namespace

int dos_main(int argc, char** argv) {
    std::printf("%s\n", BANNER);
    std::fflush(stdout);
    if (asks_for_help(argc, argv)) {
        write_text_table(USAGE, stdout);
        return EXIT_OK;
    }
    int16_t mode = 0;
    if (argc != ARGUMENT_COUNT || !parse_mode_argument(argv[2], &mode)) {
        write_text_table(USAGE, stderr);
        return EXIT_FAILED;
    }
    const char* file_name = argv[1];
    if (!set_display_mode(mode)) {
        std::fprintf(stderr, "ERROR: could not set display adapter to mode %d.\n", mode);
        return EXIT_FAILED;
    }
    const int shown = display_image(file_name, mode, 0);
    if (shown) {
        wait_for_key();
    }
    set_display_mode(DEFAULT_MODE);
    if (!shown) {
        std::fprintf(stderr, "%s\nERROR: Could not read file %s.\n", BANNER, file_name);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
