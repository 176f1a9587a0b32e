// Running lumisk in a scratch folder, and its fixed texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_runner.h"

// The text starts with a newline and ends with an empty line, so a comparison of whole output has
// to allow for both.
inline const std::string LUMISK_BANNER = "\nLUMISK - PCX Image File Display Demonstration Program\n\n";

// The adjacent literals join into one string, each line carrying its own newline. Unlike the
// banner, the text ends without an empty line.
inline const std::string LUMISK_USAGE =
    "  Synopsis:  This public domain program displays a Paintbrush (R) PCX-format\n"
    "             image file.\n"
    "\n"
    "  Usage:     LUMISK filename video_mode\n"
    "\n"
    "             where \"filename\" is the name of a PCX-format image file and\n"
    "             \"video_mode\" is an MS-DOS video mode.  Valid values are:\n"
    "\n"
    "                4   - 320 x 200 4-color CGA\n"
    "                5   - 320 x 200 4-color CGA (color burst off)\n"
    "                6   - 640 x 200 2-color CGA\n"
    "               13   - 320 x 200 16-color EGA/VGA\n"
    "               14   - 640 x 200 16-color EGA/VGA\n"
    "               15   - 640 x 350 2-color EGA/VGA\n"
    "               16   - 640 x 350 16-color EGA/VGA\n"
    "               17   - 640 x 480 2-color VGA\n"
    "               18   - 640 x 480 16-color VGA\n"
    "               19   - 320 x 200 256-color VGA\n"
    "\n"
    "             The file must be compatible with the indicated video mode.\n";

// lumisk in `folder` on `adapter` ("vga", "ega", "cga"), its screen written
// to `png` (empty: none), with one keystroke waiting.
inline ProgramRun run_lumisk(const std::string& folder, const std::vector<std::string>& arguments,
                             const std::string& adapter = "vga", const std::string& png = "") {
    // Name and value pairs for the run. Without a png name the list stays empty, so the run is
    // given no PCXIMG_SCREEN setting at all instead of an empty one.
    std::vector<std::pair<std::string, std::string>> screen;
    if (!png.empty()) {
        // The value is a kind, a colon and the file name, so "a.png" becomes "png:a.png".
        screen.emplace_back("PCXIMG_SCREEN", "png:" + png);
    }
    return run_in_folder("lumisk", folder, arguments, adapter, screen, "x");
}
