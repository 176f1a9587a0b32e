/*
 * Reads a PNG through libpng's simplified interface; the outputs are written only on success.
 */
#include "tests/support/png_reader.h"

#include <png.h>

#include <cstring>

bool read_png_rgb(const std::string& path, Bytes* rgb, int* width, int* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // Set before the size is computed and the read finished, so that both use three 8-bit channels
    // whatever the file holds.
    image.format = PNG_FORMAT_RGB;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    *rgb = std::move(pixels);
    return true;
}
