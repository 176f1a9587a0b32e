/*
 * Prepares the palette of a mode conversion and writes it for --palette-out. prepare_palette must
 * run before the conversions: it reads the given file or chooses one palette over the inputs,
 * stores it in the options and points the conversion at it. Without such a palette the colours are
 * known only once a picture has been converted, and write_chosen_palette writes them then. Whether
 * conversion.palette is null decides which of the two does the writing.
 */
#include "programs/pcxconv/palette_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcximg/convert/shared_palette.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/input_picture.h"
#include "programs/pcxconv/palette_file.h"
#include "programs/pcxconv/palette_write.h"

using namespace pcximg;

namespace {

constexpr size_t TEXT_SPACE = 1024;
constexpr int MOST_NAMED = 32; // moved entries named one by one; more are counted

const char* adapter_word(AdapterKind adapter) {
    return adapter == AdapterKind::EGA ? "EGA" : adapter == AdapterKind::CGA ? "CGA" : "VGA";
}

// Returns 0 so that callers can print and fail in one statement.
int print_failure(const char* file, const char* reason) {
    char message[MESSAGE_SIZE];
    error_message(message, sizeof message, file, reason);
    std::fputs(message, stderr);
    return 0;
}

// "entries 3, 7 and 12 ..." on standard error.
void warn_moved(const Options* options, const uint8_t* moved, int entries) {
    char list[TEXT_SPACE] = "";
    int count = 0;
    for (int k = 0; k < entries; ++k) {
        // Adding the flags up gives the count only while they are 0 or 1.
        count += moved[k];
    }
    if (count == 0) {
        return;
    }
    int named = 0;
    for (int k = 0; k < entries && named < MOST_NAMED; ++k) {
        if (moved[k]) {
            // Appends at the end of the list. An entry takes at most 5 characters ("255, "), so 32
            // of them need about 160 of the 1024 bytes.
            const size_t used = std::strlen(list);
            std::snprintf(list + used, sizeof list - used, "%s%d", named == 0 ? "" : ", ", k);
            ++named;
        }
    }
    char reason[TEXT_SPACE + 256];
    // With 40 entries moved, 32 are named and ", ..." stands for the other 8.
    std::snprintf(reason, sizeof reason, "%s %s%s %s not among the colours mode %d shows on the %s; %s the nearest",
                  count == 1 ? "entry" : "entries", list, count > named ? ", ..." : "", count == 1 ? "is" : "are",
                  options->conversion.mode, adapter_word(options->conversion.adapter),
                  count == 1 ? "it takes" : "they take");
    char message[MESSAGE_SIZE];
    error_message(message, sizeof message, options->palette_file, reason);
    // The same form as an error's, as a warning.
    std::fputs("WARNING: ", stderr);
    // Skips the word that error_message puts first; the two must stay in step, or the warning
    // loses the wrong characters.
    std::fputs(message + std::strlen("ERROR: "), stderr);
}

int read_given_palette(Options* options, const ModeColours* rules) {
    PaletteFile file;
    char reason[TEXT_SPACE];
    if (!read_palette_file(options->palette_file, &file, reason, sizeof reason)) {
        return print_failure(options->palette_file, reason);
    }
    // A palette that is too large is refused, not cut: 16 colours for a mode that shows 4 end
    // here. A smaller one is accepted.
    if (file.entries > rules->entries) {
        std::snprintf(reason, sizeof reason, "a palette of %d colours; mode %d shows %d at once", file.entries,
                      rules->mode, rules->entries);
        return print_failure(options->palette_file, reason);
    }
    // Starts as all zero, so an entry that palette_for_mode does not mark counts as unmoved.
    uint8_t moved[PALETTE_MOST_COLOURS] = {};
    if (!palette_for_mode(rules, file.rgb, file.entries, &options->given, moved)) {
        return print_failure(options->palette_file, "cannot be used for the mode");
    }
    warn_moved(options, moved, file.entries);
    return 1;
}

// Every page of an input adds to the sample; inputs that cannot be read
// (standard input among them, which a batch refuses) fail later, in the
// batch, with their reasons.
void sample_input(PaletteSample* sample, const Options* options, const char* name) {
    InputFile input;
    char reason[TEXT_SPACE];
    // The name is tested first so that standard input is not opened here.
    if (is_standard_input(name) || !input_open(name, &input, reason, sizeof reason)) {
        return;
    }
    // A page's picture is freed before the next is loaded, so a long input does not hold all its
    // pages in memory.
    for (int32_t page = 0; page < input.pages; ++page) {
        Picture* picture = load_input_picture(&input, page, options->max_pixels, nullptr, reason, sizeof reason);
        palette_sample_add(sample, picture, &options->conversion);
        picture_free(picture);
    }
    input_close(&input);
}

int choose_shared_palette(Options* options) {
    PaletteSample sample{};
    // Without -o the last name is the output.
    const int inputs = options->output_folder != nullptr ? options->name_count : options->name_count - 1;
    for (int i = 0; i < inputs; ++i) {
        sample_input(&sample, options, options->names[i]);
    }
    const int chosen = palette_sample_choose(&sample, &options->conversion, &options->given);
    // Freed before the result is looked at, so that both outcomes release the sample.
    palette_sample_free(&sample);
    if (!chosen) {
        std::fputs("ERROR: no input could be read to choose the shared palette from.\n", stderr);
    }
    return chosen;
}

// Shared by the two moments of writing. `entries` must not exceed 256, the room in PaletteFile; on
// failure `message` needs MESSAGE_SIZE bytes.
int write_palette_out(const Options* options, const uint8_t* rgb, int entries, char* message) {
    const char* path = nullptr;
    // Also sets `path`, the name that is written to and shown in the message.
    const PaletteFormat format = palette_format_of(options->palette_out, &path);
    PaletteFile file{};
    file.entries = entries;
    std::memcpy(file.rgb, rgb, 3 * static_cast<size_t>(entries));
    if (write_palette_file(path, format, &file)) {
        return 1;
    }
    char reason[TEXT_SPACE];
    std::snprintf(reason, sizeof reason, "cannot write it: %s", errno != 0 ? std::strerror(errno) : "write failed");
    error_message(message, MESSAGE_SIZE, path, reason);
    return 0;
}

// The transparent index must be a pixel value of the palette, and leave
// other entries to the picture.
int check_transparent(const Options* options, const ModeColours* rules) {
    const ModeConversion& how = options->conversion;
    if (!how.has_transparent) {
        return 1;
    }
    // A given palette may fill less than the mode offers: with 10 colours in a mode of 16, only
    // the pixel values of the first 10 entries are accepted.
    const int entries = how.palette != nullptr ? how.palette->shown.entries : rules->entries;
    for (int k = 0; k < entries; ++k) {
        // The index is compared with the pixel value of entry k and not with k itself, as the two
        // may differ.
        if (rules->pixel_values[k] == how.transparent) {
            // With a single entry, making it transparent would leave no colour for the picture.
            if (entries < 2) {
                break;
            }
            return 1;
        }
    }
    char reason[TEXT_SPACE];
    std::snprintf(reason, sizeof reason,
                  "--transparent %d: not an index of the palette (mode %d has %d entries; the palette %d)",
                  how.transparent, rules->mode, rules->entries, entries);
    std::fprintf(stderr, "ERROR: %s\n", reason);
    return 0;
}

} // namespace

int prepare_palette(Options* options) {
    ModeColours rules;
    // Without a mode, or with one that mode_colours does not know, there is nothing to prepare,
    // and that counts as success.
    if (!options->for_mode || !mode_colours(options->conversion.adapter, options->conversion.mode, &rules)) {
        return 1;
    }
    if (options->palette_file != nullptr || options->shared_palette) {
        // A palette file wins when --shared-palette is given too.
        const int ready =
            options->palette_file != nullptr ? read_given_palette(options, &rules) : choose_shared_palette(options);
        if (!ready) {
            return 0;
        }
        // Points into the same Options, so a copy of the struct would still refer to the palette
        // of the original, which has to outlive the conversions.
        options->conversion.palette = &options->given;
    }
    // Comes after the pointer is set, because the check counts the entries of the palette in use.
    if (!check_transparent(options, &rules)) {
        return 0;
    }
    // This palette serves all inputs, so it is written once here. Its failure ends the preparation
    // before a picture is converted.
    if (options->palette_out != nullptr && options->conversion.palette != nullptr) {
        char message[MESSAGE_SIZE];
        if (!write_palette_out(options, options->given.file_colours, options->given.shown.entries, message)) {
            std::fputs(message, stderr);
            return 0;
        }
    }
    return 1;
}

int write_chosen_palette(const Options* options, const Picture* indexed, char* message) {
    // Nothing was asked for, or prepare_palette has already written the palette; both count as
    // success.
    if (options->palette_out == nullptr || options->conversion.palette != nullptr) {
        return 1;
    }
    return write_palette_out(options, indexed->palette, indexed->palette_size, message);
}
