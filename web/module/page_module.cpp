// What the web page's worker calls in the kit: hedrix and pcxconv run as
// they run on the command line, on files the page wrote into the module's
// memory file system, and the picture of a file as pcxconv reads it (lumisk's
// display is in show_in_pieces.cpp). The page draws what comes back.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/dos_heap.h"
#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/input_picture.h"

using namespace pcximg;
using namespace pcximg::dos;

// The programs' own entry points, renamed when they are compiled for the page.
int page_hedrix_main(int argc, char** argv);
int page_pcxconv_main(int argc, char** argv);

namespace {

constexpr const char STDOUT_PATH[] = "/run/stdout.txt";
constexpr const char STDERR_PATH[] = "/run/stderr.txt";
constexpr int64_t MOST_PICTURE_PIXELS = int64_t{1} << 27; // pcxconv's default --max-pixels

struct PageRgba {
    int32_t width;
    int32_t height;
    uint8_t* rgba; // from heap_alloc
};

PageRgba picture_rgba{};
char picture_reason[512];

// A program's standard output and error go to two files the page reads
// back, each unbuffered so that nothing is left behind in the stream.
int run_program(int (*program)(int, char**), int argc, char** argv) {
    if (std::freopen(STDOUT_PATH, "w", stdout) == nullptr || std::freopen(STDERR_PATH, "w", stderr) == nullptr) {
        return -1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const int status = program(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

void store_rgba(const Picture* picture, uint8_t* rgba) {
    const int64_t pixels = static_cast<int64_t>(picture->width) * picture->height;
    const uint8_t* from = picture->pixels;
    for (int64_t i = 0; i < pixels; ++i, rgba += 4) {
        switch (picture->format) {
        case PixelFormat::INDEXED: std::memcpy(rgba, picture->palette + 3 * from[i], 3); break;
        case PixelFormat::RGB: std::memcpy(rgba, from + 3 * i, 3); break;
        case PixelFormat::RGBA: std::memcpy(rgba, from + 4 * i, 4); continue;
        }
        rgba[3] = 0xFF;
    }
}

} // namespace

extern "C" {

// hedrix FILE: its exit status; what it printed is in the two files.
EMSCRIPTEN_KEEPALIVE int page_hedrix(const char* path) {
    char program[] = "hedrix";
    char* argv[] = {program, const_cast<char*>(path), nullptr};
    return run_program(page_hedrix_main, 2, argv);
}

// pcxconv with the arguments the page made: its exit status.
EMSCRIPTEN_KEEPALIVE int page_pcxconv(int argc, char** argv) { return run_program(page_pcxconv_main, argc, argv); }

// The picture of a file as pcxconv reads it, as RGBA: 1, or 0 with the
// reason in page_picture_reason.
EMSCRIPTEN_KEEPALIVE int page_load_picture(const char* path) {
    heap_free(picture_rgba.rgba);
    picture_rgba = PageRgba{};
    picture_reason[0] = '\0';
    InputFile input;
    if (!input_open(path, &input, picture_reason, sizeof picture_reason)) {
        return 0;
    }
    Picture* picture =
        load_input_picture(&input, 0, MOST_PICTURE_PIXELS, nullptr, picture_reason, sizeof picture_reason);
    input_close(&input);
    if (picture == nullptr) {
        return 0;
    }
    picture_rgba.rgba = static_cast<uint8_t*>(
        heap_alloc_zeroed(static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height), 4));
    if (picture_rgba.rgba == nullptr) {
        picture_free(picture);
        std::snprintf(picture_reason, sizeof picture_reason, "out of memory");
        return 0;
    }
    picture_rgba.width = picture->width;
    picture_rgba.height = picture->height;
    store_rgba(picture, picture_rgba.rgba);
    picture_free(picture);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* page_picture_rgba() { return picture_rgba.rgba; }
EMSCRIPTEN_KEEPALIVE int page_picture_width() { return picture_rgba.width; }
EMSCRIPTEN_KEEPALIVE int page_picture_height() { return picture_rgba.height; }
EMSCRIPTEN_KEEPALIVE const char* page_picture_reason() { return picture_reason; }

} // extern "C"
