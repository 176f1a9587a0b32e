// pcxconv: PCX files to PNG, and pictures of other formats to PCX files,
// lossless or made for a video mode.
#include <cstdio>

#include "dos/dos_heap.h"
#include "dos/entry/dos_main.h"
#include "programs/pcxconv/batch.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/options.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 2;
constexpr size_t ERROR_SPACE = 1024;

int run(const Options* options) {
    if (options->help) {
        std::fputs(USAGE_TEXT, stdout);
        return EXIT_OK;
    }
    if (options->version) {
        std::printf("pcxconv %s\n", PCXIMG_VERSION);
        return EXIT_OK;
    }
    if (options->output_folder != nullptr) {
        return convert_batch(options) ? EXIT_OK : EXIT_FAILED;
    }
    const char* input = options->names[0];
    char message[MESSAGE_SIZE];
    const int converted = convert_input(options, input, input_kind(input), options->names[1], message);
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
    heap_free(options.names);
    return status;
}
