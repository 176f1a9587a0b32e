#include "programs/pcxconv/convert_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/printable.h"
#include "pcximg/convert/mode_colours.h"
#include "pcximg/convert/picture_placement.h"
#include "pcximg/picture/picture.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/formats/picture_limits.h"
#include "programs/pcxconv/input_picture.h"
#include "programs/pcxconv/output_picture.h"
#include "programs/pcxconv/output_target.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr size_t NAME_SPACE = 1024;
// With --mode and --fit a picture is shrunk to the screen in linear light:
// read at this many times the screen's size or more, it still averages
// several pixels into each of the screen's, and reads in a fraction of the time.
constexpr int32_t SHRINK_MARGIN = 4;

// The error goes after any warnings already in `message`.
int failure(char* message, const char* file, const char* reason) {
    const size_t used = std::strlen(message);
    error_message(message + used, MESSAGE_SIZE - used, file, reason);
    return 0;
}

// Appends "WARNING: FILE: [page N: ]REASON\n" to the warnings in `message`.
void add_warning(char* message, const char* file, int32_t page, const char* reason) {
    char name[NAME_SPACE];
    printable_copy(file, name, sizeof name);
    const size_t used = std::strlen(message);
    char where[NAME_SPACE / 8] = "";
    if (page >= 0) {
        std::snprintf(where, sizeof where, "page %d: ", page + 1);
    }
    std::snprintf(message + used, MESSAGE_SIZE - used, "WARNING: %s: %s%s\n", name, where, reason);
}

// The header bytes the load read past the format's rules, as warnings.
void warn_of_leniency(const LoadReport* report, const char* input, int32_t page, char* message) {
    char reason[NAME_SPACE];
    if (report->leniency & LENIENT_VERSION) {
        std::snprintf(reason, sizeof reason, "version %d is no PCX version; read by its other fields", report->version);
        add_warning(message, input, page, reason);
    }
    if (report->leniency & LENIENT_ENCODING) {
        std::snprintf(reason, sizeof reason, "encoding %d is neither 0 nor 1; read as run-length", report->encoding);
        add_warning(message, input, page, reason);
    }
}

// A PCX picture or a DCX page within the pixel budget, with what the load
// read past in *report; or null and the message.
Picture* load_page(const Options* options, const char* name, const InputFile* input, int32_t page, LoadReport* report,
                   char* message) {
    char reason[REASON_SIZE];
    Picture* picture = load_input_picture(input, page, options->max_pixels, report, reason, sizeof reason);
    if (picture == nullptr) {
        failure(message, name, reason);
    }
    return picture;
}

// A PCX picture, or a DCX page, converted; with --mode as RGB first.
int convert_page(const Options* options, const char* name, const InputFile* input, int32_t page, const char* output,
                 char* message) {
    LoadReport report{};
    Picture* picture = load_page(options, name, input, page, &report, message);
    if (picture == nullptr) {
        return 0;
    }
    warn_of_leniency(&report, name, page, message);
    if (options->for_mode) {
        Picture* rgb = picture_as_rgb(picture);
        picture_free(picture);
        if (rgb == nullptr) {
            return failure(message, name, "out of memory");
        }
        picture = rgb;
    }
    const int ok = save_picture(options, picture, output_format(options, output), output, message);
    picture_free(picture);
    return ok;
}

// Every page is read once before any is written, so a damaged page leaves
// every output as it was.
int convert_pages(const Options* options, const char* name, const InputFile* input, const char* output, char* message) {
    const int32_t pages = input->pages;
    if (pages < 1) {
        return failure(message, name, "a DCX file without pages");
    }
    // Standard output takes one picture: a single page as it is.
    if (is_standard_output(output)) {
        return pages == 1 ? convert_page(options, name, input, 0, output, message)
                          : failure(message, name,
                                    "a DCX file of several pages; give --to dcx, or name an output "
                                    "(OUT.png makes OUT-1.png, OUT-2.png, ...)");
    }
    for (int32_t page = 0; page < pages; ++page) {
        char page_name[NAME_SPACE * 4];
        if (!page_output_name(output, page, page_name, sizeof page_name)) {
            return failure(message, output, "the name is too long");
        }
        if (names_the_input(page_name, input)) {
            return failure(message, page_name, "is the input itself; choose another output");
        }
    }
    for (int32_t page = 0; pages > 1 && page < pages; ++page) {
        LoadReport report{};
        Picture* picture = load_page(options, name, input, page, &report, message);
        if (picture == nullptr) {
            return 0;
        }
        picture_free(picture);
    }
    for (int32_t page = 0; page < pages; ++page) {
        char page_name[NAME_SPACE * 4];
        page_output_name(output, page, page_name, sizeof page_name);
        if (!convert_page(options, name, input, page, page_name, message)) {
            return 0;
        }
    }
    return 1;
}

int convert_picture(const Options* options, const char* name, const InputFile* input, const char* output,
                    char* message) {
    char reason[REASON_SIZE];
    ModeColours rules{};
    const bool shrunk = options->for_mode && options->conversion.fit != FIT_NONE &&
                        mode_colours(options->conversion.adapter, options->conversion.mode, &rules);
    Picture* picture =
        load_input_picture(input, -1, options->max_pixels, nullptr, reason, sizeof reason,
                           shrunk ? SHRINK_MARGIN * rules.width : 0, shrunk ? SHRINK_MARGIN * rules.height : 0);
    if (picture == nullptr) {
        return failure(message, name, reason);
    }
    const int ok = save_picture(options, picture, output_format(options, output), output, message);
    picture_free(picture);
    return ok;
}

const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Where the extension of the last component starts: its last dot, unless
// that is the component's first byte; else the end.
size_t extension_start(const char* path) {
    const char* last = last_component(path);
    const char* dot = std::strrchr(last, '.');
    if (dot == nullptr || dot == last) {
        return std::strlen(path);
    }
    return static_cast<size_t>(dot - path);
}

} // namespace

int convert_input(const Options* options, const char* name, const InputFile* input, const char* output, char* message) {
    message[0] = '\0';
    name = input_display_name(name);
    if (names_the_input(output, input)) {
        return failure(message, output, "is the input itself; choose another output");
    }
    switch (input->kind) {
    case INPUT_PCX: return convert_page(options, name, input, -1, output, message);
    case INPUT_DCX: return convert_pages(options, name, input, output, message);
    default: return convert_picture(options, name, input, output, message);
    }
}

int page_output_name(const char* output, int32_t page, char* name, size_t size) {
    const size_t stem = extension_start(output);
    const int written = std::snprintf(name, size, "%.*s-%d%s", static_cast<int>(stem), output, page + 1, output + stem);
    return written >= 0 && static_cast<size_t>(written) < size;
}

int output_name_in_folder(const char* folder, const char* input, int makes_png, char* name, size_t size) {
    const char* last = last_component(input);
    const size_t stem = extension_start(last);
    const size_t folder_length = std::strlen(folder);
    const char* separator = folder_length > 0 && folder[folder_length - 1] == '/' ? "" : "/";
    const int written = std::snprintf(name, size, "%s%s%.*s%s", folder, separator, static_cast<int>(stem), last,
                                      makes_png ? ".png" : ".pcx");
    return written >= 0 && static_cast<size_t>(written) < size;
}

int folder_output_is_png(const Options* options, InputKind kind) {
    if (options->to != OUTPUT_UNKNOWN) {
        return options->to == OUTPUT_PNG;
    }
    return !options->for_mode && (kind == INPUT_PCX || kind == INPUT_DCX);
}
