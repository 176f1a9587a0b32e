// The PNG target: the picture as an 8-bit RGB PNG, replacing the file in
// one step so that a reader never sees half a picture.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/monitor_targets.h"
#include "monitor/png_library.h"

namespace {

constexpr const char TEMPORARY_SUFFIX[] = ".tmpXXXXXX";

// libpng reports errors by jumping back to the setjmp in encode_png, so this
// function holds no object that needs a destructor. png_jmpbuf is
// png_set_longjmp_fn, called through the loaded library.
bool encode_png(const PngLibrary& lib, FILE* file, const ScreenPicture* picture) {
    png_structp png = lib.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = lib.create_info_struct(png);
    if (info == nullptr || setjmp(*lib.set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        lib.destroy_write_struct(&png, &info);
        return false;
    }
    lib.init_io(png, file);
    lib.set_ihdr(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib.write_info(png, info);
    for (int y = 0; y < picture->height; ++y) {
        lib.write_row(png, picture->rgb + static_cast<size_t>(y) * static_cast<size_t>(picture->width) * 3);
    }
    lib.write_end(png, info);
    lib.destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int png_write_picture(const char* path, const ScreenPicture* picture) {
    std::string reason;
    const PngLibrary* library = png_library(&reason);
    if (library == nullptr) {
        std::fprintf(stderr, "monitor: cannot write the picture to %s: %s\n", path, reason.c_str());
        return 0;
    }
    std::string temporary = std::string(path) + TEMPORARY_SUFFIX;
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        std::fprintf(stderr, "monitor: cannot write the picture to %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        unlink(temporary.c_str());
        std::fprintf(stderr, "monitor: cannot write the picture to %s: %s\n", path, std::strerror(errno));
        return 0;
    }
    // mkstemp makes the file private; the picture gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    const bool encoded = encode_png(*library, file, picture);
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !closed || std::rename(temporary.c_str(), path) != 0) {
        const int error = encoded && closed ? errno : EIO;
        unlink(temporary.c_str());
        std::fprintf(stderr, "monitor: cannot write the picture to %s: %s\n", path, std::strerror(error));
        return 0;
    }
    return 1;
}
