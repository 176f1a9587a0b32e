// The start the two display programs share: the banner, the video mode
// argument, the usage text with its list of modes, and the mode set.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dos/exit_status.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/video_modes.h"
#include "programs/common/help_option.h"

inline constexpr int16_t MODE_ARGUMENT_LIMIT = 32767;

// Reads a decimal mode number: leading blanks and tabs skipped, an optional
// sign, then digits up to the first non-digit; no digits read as 0. 1 and
// *mode when the number is one the programs show (4-6, 13-19), else 0. A
// number too large for 16 bits is refused rather than wrapped into range.
inline int parse_mode_argument(const char* text, int16_t* mode) {
    using namespace pcximg;
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    int sign = 1;
    if (*text == '+' || *text == '-') {
        sign = *text == '-' ? -1 : 1;
        ++text;
    }
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > MODE_ARGUMENT_LIMIT) {
            return 0;
        }
    }
    value *= sign;
    const VideoMode* row = value >= 0 && value <= VGA256_MODE ? find_video_mode(static_cast<int16_t>(value)) : nullptr;
    if (row == nullptr || !is_bios_mode(row)) {
        return 0;
    }
    *mode = static_cast<int16_t>(value);
    return 1;
}

// Writes a table of text pieces, ended by a null entry.
inline void write_text_table(const char* const* pieces, std::FILE* stream) {
    for (; *pieces != nullptr; ++pieces) {
        std::fputs(*pieces, stream);
    }
}

// The family of adapters a mode belongs to, as the usage texts name it.
inline const char* mode_family(const pcximg::VideoMode* row) {
    using namespace pcximg;
    if (mode_on_adapter(row, AdapterKind::CGA)) {
        return "CGA";
    }
    return mode_on_adapter(row, AdapterKind::EGA) ? "EGA/VGA" : "VGA";
}

// The list of modes both usage texts give, one line a mode of the table.
inline void write_valid_modes(std::FILE* stream) {
    using namespace pcximg;
    for (const VideoMode& row : VIDEO_MODES) {
        if (is_bios_mode(&row)) {
            std::fprintf(stream, "               %2d   - %d x %d %d-color %s%s\n", row.mode, row.screen_width,
                         row.screen_height, row.colour_count, mode_family(&row),
                         row.colour_burst_off ? " (color burst off)" : "");
        }
    }
}

// The banner on standard output, then the arguments: 1 and *mode for a file
// name and a mode the programs show. Else 0 and the status to end with:
// for "--help" the usage text (`usage_start`, the list of modes,
// `usage_end`) on standard output and EXIT_OK, for "--version" `program`'s
// version line and EXIT_OK, for anything else the usage text on standard
// error and EXIT_FAILED.
inline int take_display_arguments(int argc, char** argv, const char* banner, const char* program,
                                  const char* const* usage_start, const char* const* usage_end, int16_t* mode,
                                  int* status) {
    using namespace pcximg::dos;
    constexpr int ARGUMENT_COUNT = 3; // the program's name, the file, the mode
    std::printf("%s\n", banner);
    if (asks_for_version(argc, argv)) {
        print_version(program);
        *status = EXIT_OK;
        return 0;
    }
    std::fflush(stdout);
    const bool help = asks_for_help(argc, argv);
    if (!help && argc == ARGUMENT_COUNT && parse_mode_argument(argv[2], mode)) {
        return 1;
    }
    std::FILE* stream = help ? stdout : stderr;
    write_text_table(usage_start, stream);
    write_valid_modes(stream);
    write_text_table(usage_end, stream);
    *status = help ? EXIT_OK : EXIT_FAILED;
    return 0;
}

// Sets the mode, or says that the adapter refused it and gives 0.
inline int enter_display_mode(int16_t mode) {
    if (!pcximg::set_display_mode(mode)) {
        std::fprintf(stderr, "ERROR: could not set display adapter to mode %d.\n", mode);
        return 0;
    }
    return 1;
}
