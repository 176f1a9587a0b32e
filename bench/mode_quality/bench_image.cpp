/*
 * Moves pictures between PNG files and RGB bytes, fits one to a screen's size, and runs shell
 * commands. PNG work goes through libpng's simplified interface, with a fresh png_image in each
 * call. The fitting cuts first, then resamples in linear floats and returns to sRGB bytes at the
 * very end.
 */
#include "mode_quality/bench_image.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdlib>

#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/picture_scale.h"

using namespace pcximg;

bool read_png(const std::string& path, Image* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE is used, which works out the buffer from the format: 3
    // bytes a pixel here.
    png.format = PNG_FORMAT_RGB;
    image->width = static_cast<int>(png.width);
    image->height = static_cast<int>(png.height);
    image->rgb.resize(PNG_IMAGE_SIZE(png));
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&png, &black, image->rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

bool write_png(const std::string& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

Image reference_for(const Image& picture, int width, int height) {
    int crop_width = picture.width;
    int crop_height = picture.height;
    // Cross-multiplied to compare with 4:3 without fractions. 1920 x 1080 gives 5760 > 4320, so
    // the width becomes 1440 with left = 240; 800 x 800 keeps its width and is cut to 600 lines
    // with top = 100.
    if (picture.width * 3 > picture.height * 4) {
        crop_width = picture.height * 4 / 3;
    } else {
        crop_height = picture.width * 3 / 4;
    }
    const int left = (picture.width - crop_width) / 2;
    const int top = (picture.height - crop_height) / 2;
    LinearTable table;
    make_linear_table(&table);
    std::vector<float> from(static_cast<size_t>(crop_width) * crop_height * 3);
    for (int y = 0; y < crop_height; ++y) {
        for (int x = 0; x < crop_width; ++x) {
            for (int c = 0; c < 3; ++c) {
                from[(static_cast<size_t>(y) * crop_width + x) * 3 + c] =
                    table.of[picture.rgb[(static_cast<size_t>(y + top) * picture.width + x + left) * 3 + c]];
            }
        }
    }
    std::vector<float> to(static_cast<size_t>(width) * height * 3);
    resample_linear(from.data(), crop_width, crop_height, to.data(), width, height);
    Image reference{width, height, std::vector<uint8_t>(to.size())};
    for (size_t i = 0; i < to.size(); ++i) {
        reference.rgb[i] = linear_to_srgb(to[i]);
    }
    return reference;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell that cannot find the command still exits, with 127, so that case does not come back
    // as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
