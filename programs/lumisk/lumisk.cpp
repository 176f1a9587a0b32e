// LUMISK: shows a PCX file in a video mode named on the command line, waits
// for a key and gives the adapter back in the mode it had at start.
#include <cstdint>
#include <cstdio>

#include "dos/printable.h"
#include "dos_entry/console.h"
#include "dos_entry/dos_main.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/video_modes.h"
#include "programs/common/mode_argument.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr int KEY_WAITING = 0xFF;

const char* const BANNER = "\nLUMISK - PCX Image File Display Demonstration Program\n";

// write_valid_modes prints its list between this table and USAGE_END. The null entry must stay
// last, as write_text_table stops only there.
const char* const USAGE_START[] = {
    "  Synopsis:  This public domain program displays a Paintbrush (R) PCX-format\n",
    "             image file.\n",
    "\n",
    "  Usage:     LUMISK filename video_mode\n",
    "\n",
    "             where \"filename\" is the name of a PCX-format image file and\n",
    "             \"video_mode\" is an MS-DOS video mode.  Valid values are:\n",
    "\n",
    nullptr,
};
const char* const USAGE_END[] = {
    "\n",
    "             The file must be compatible with the indicated video mode.\n",
    nullptr,
};

// Polls without a pause until the console reports exactly KEY_WAITING, then reads the key that
// ended the wait.
void wait_for_key() {
    while (console_key_waiting() != KEY_WAITING) {
    }
    console_read_key();
}

} // namespace

int dos_main(int argc, char** argv) {
    int16_t mode = 0;
    int status = EXIT_FAILED;
    // On 0 the call has set status itself: EXIT_OK after --help or --version, EXIT_FAILED after a
    // bad command line.
    if (!take_display_arguments(argc, argv, BANNER, "lumisk", USAGE_START, USAGE_END, &mode, &status)) {
        return status;
    }
    if (!enter_display_mode(mode)) {
        return EXIT_FAILED;
    }
    // Present here, since the arguments are accepted only when argc is 3.
    const char* file_name = argv[1];
    const int shown = display_image(file_name, mode, 0);
    if (shown) {
        wait_for_key();
    }
    // Runs whether or not the picture was shown, and before the error text, so that the message
    // does not go to the graphics screen.
    set_display_mode(DEFAULT_MODE);
    if (!shown) {
        // The first banner went to standard output, so standard error gets its own.
        std::fputs(BANNER, stderr);
        print_with_name(stderr, "\nERROR: Could not read file %s.\n", file_name);
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
