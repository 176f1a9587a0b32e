// VORTAN: shows a PCX file in a video mode, reads the screen straight back
// out of video memory with its palette, writes it as MIRVANTO.PCX in the
// current directory and returns the adapter to its start-up mode.
//
// An EGA's palette registers cannot be read, so for the planar modes on an
// adapter that is not a VGA the program gives the BIOS a palette save area
// for the time of the display and the capture.
#include <cstdint>
#include <cstdio>

#include "dos/printable.h"
#include "dos_entry/dos_main.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/capture.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/palette_capture.h"
#include "pcximg/screen/palette_io.h"
#include "pcximg/screen/video_modes.h"
#include "programs/common/mode_argument.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int16_t DISPLAY_PAGE = 0;
constexpr int16_t CAPTURE_WIDTH = 640; // the mode's screen limits the capture
constexpr int16_t CAPTURE_HEIGHT = 480;

const char* const OUTPUT_NAME = "MIRVANTO.PCX";
const char* const BANNER = "\nVORTAN - PCX Image File Write Demonstration Program\n";

const char* const USAGE_START[] = {
    "  Synopsis:  This public domain program displays a Paintbrush (R) PCX-format\n",
    "             image file, then captures the image directly from the display\n",
    "             and writes it to the file MIRVANTO.PCX.\n",
    "\n",
    "  Usage:     VORTAN filename video_mode\n",
    "\n",
    "             where \"filename\" is the name of the PCX-format image file to be\n",
    "             written and \"video_mode\" is an MS-DOS video mode.  Valid values\n",
    "             are:\n",
    "\n",
    nullptr,
};
const char* const USAGE_END[] = {nullptr};

int needs_save_area(int16_t mode) {
    return mode >= FIRST_PLANAR_MODE && mode <= LAST_PLANAR_MODE && adapter_is_vga() != 1;
}

} // namespace

int dos_main(int argc, char** argv) {
    int16_t mode = 0;
    int status = EXIT_FAILED;
    if (!take_display_arguments(argc, argv, BANNER, "vortan", USAGE_START, USAGE_END, &mode, &status)) {
        return status;
    }
    if (!enter_display_mode(mode)) {
        return EXIT_FAILED;
    }
    SaveAreaHook* hook = nullptr;
    if (needs_save_area(mode) && !install_save_area(&hook)) {
        set_display_mode(DEFAULT_MODE);
        std::fprintf(stderr, "ERROR: out of memory.\n");
        return EXIT_FAILED;
    }
    int captured = 0;
    if (display_image(argv[1], mode, DISPLAY_PAGE)) {
        captured = capture_to_file(OUTPUT_NAME, mode, DISPLAY_PAGE, CAPTURE_WIDTH, CAPTURE_HEIGHT);
        set_display_mode(DEFAULT_MODE);
        if (!captured) {
            std::fprintf(stderr, "%s\nERROR: Could not write file %s.\n", BANNER, OUTPUT_NAME);
        }
    } else {
        set_display_mode(DEFAULT_MODE);
        std::fputs(BANNER, stderr);
        print_with_name(stderr, "\nERROR: Could not read file %s.\n", argv[1]);
    }
    if (hook != nullptr) {
        remove_save_area(hook);
    }
    return captured ? EXIT_OK : EXIT_FAILED;
}
