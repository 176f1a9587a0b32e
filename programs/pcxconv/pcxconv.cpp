// pcxconv: PCX files to PNG, and pictures of other formats to PCX files,
// lossless or made for a video mode.
#include <cstdio>

#include "dos/dos_heap.h"
#include "dos/exit_status.h"
#include "dos_entry/dos_main.h"
#include "programs/pcxconv/batch.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/dcx_output.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/keep_outputs.h"
#include "programs/pcxconv/options.h"
#include "programs/pcxconv/output_target.h"
#include "programs/pcxconv/palette_setup.h"
#include "programs/pcxconv/time_limit.h"

using namespace pcximg::dos;

namespace {

constexpr size_t ERROR_SPACE = 1024;

// --keep with a DCX output: newer than every input.
int dcx_up_to_date(const Options* options) {
    const char* output = options->names[options->name_count - 1];
    for (int i = 0; i + 1 < options->name_count; ++i) {
        if (!outputs_up_to_date(options->names[i], output, 0)) {
            return 0;
        }
    }
    return 1;
}

// Help and version come before prepare_palette, so they work without reading a palette. The
// palette has to be ready before either the batch or the single conversion starts, as both take it
// from the options.
int run(Options* options) {
    if (options->help) {
        print_usage(stdout);
        return EXIT_OK;
    }
    if (options->version) {
        std::printf("pcxconv %s\n", PCXIMG_VERSION);
        return EXIT_OK;
    }
    if (!prepare_palette(options)) {
        return EXIT_FAILED;
    }
    if (options->output_folder != nullptr) {
        return convert_batch(options) ? EXIT_OK : EXIT_FAILED;
    }
    const char* name = options->names[0];
    // Started after the batch branch has returned, so this call covers single conversions and DCX
    // outputs; palette preparation is already over.
    time_limit_start(options->timeout_seconds, input_display_name(name));
    char message[MESSAGE_SIZE];
    const char* output = options->names[options->name_count - 1];
    if (output_format(options, output) == OUTPUT_DCX) {
        if (options->keep && dcx_up_to_date(options)) {
            return EXIT_OK;
        }
        if (!convert_to_dcx(options, message)) {
            std::fputs(message, stderr);
            return EXIT_FAILED;
        }
        return EXIT_OK;
    }
    InputFile input;
    char reason[MESSAGE_SIZE / 2];
    if (!input_open_streams_too(name, &input, reason, sizeof reason)) {
        error_message(message, sizeof message, input_display_name(name), reason);
        std::fputs(message, stderr);
        return EXIT_FAILED;
    }
    // The check needs the opened input because the page count of a DCX file is known only then.
    // From here on, each return has to close the input first.
    if (options->keep && outputs_up_to_date(name, output, input.kind == INPUT_DCX ? input.pages : 0)) {
        input_close(&input);
        return EXIT_OK;
    }
    const int converted = convert_input(options, name, &input, output, message);
    input_close(&input);
    // Printed after success too, so convert_input has to leave a terminated string in `message` in
    // both cases.
    std::fputs(message, stderr);
    return converted ? EXIT_OK : EXIT_FAILED;
}

} // namespace

int dos_main(int argc, char** argv) {
    Options options;
    char error[ERROR_SPACE];
    int status = EXIT_FAILED;
    if (parse_options(argc, argv, &options, error, sizeof error)) {
        status = run(&options);
    } else {
        std::fprintf(stderr, "ERROR: %s\nTry 'pcxconv --help'.\n", error);
    }
    // Reached after a failed parse as well, so parse_options has to leave `names` fit for
    // heap_free even when it reports an error.
    heap_free(options.names);
    return status;
}
