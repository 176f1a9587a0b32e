/*
 * Builds pictures in memory from a colour list and a function that picks an index for each pixel,
 * turns them into PNG files by running pcxconv on a temporary PCX file, and reads back PCX
 * pictures and palette text for comparison. The PNG inputs therefore depend on pcxconv's own PCX
 * to PNG conversion.
 */
#include "tests/pcxconv/pcxconv_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace pcximg;

ProgramRun pcxconv_in(const ScratchDir& folder, const std::vector<std::string>& arguments, const std::string& input) {
    return run_in_folder("pcxconv", folder.path, arguments, "", {}, input);
}

void write_picture_png(const ScratchDir& folder, const std::string& name, Picture* picture) {
    const std::string pcx = folder.file(name + ".made.pcx");
    ASSERT_EQ(picture_save_pcx_lossless(picture, pcx.c_str()), 1);
    picture_free(picture);
    const ProgramRun run = pcxconv_in(folder, {name + ".made.pcx", name});
    ASSERT_EQ(run.status, 0) << run.err;
    std::remove(pcx.c_str());
}

Picture* picture_of(int width, int height, const Colours& colours, int (*pick)(int x, int y), bool alpha) {
    Picture* picture = picture_create(width, height, alpha ? PixelFormat::RGBA : PixelFormat::RGB);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The index is used unchecked, so `pick` must stay within `colours` for every pixel.
            const std::vector<int>& c = colours[static_cast<size_t>(pick(x, y))];
            uint8_t* p = picture_row(picture, y) + static_cast<long>(x) * pixel_bytes(picture->format);
            for (size_t i = 0; i < c.size() && i < static_cast<size_t>(pixel_bytes(picture->format)); ++i) {
                p[i] = static_cast<uint8_t>(c[i]);
            }
            // A colour of three values is made opaque in an RGBA picture; one of four brings its
            // own alpha, which an RGB picture drops.
            if (alpha && c.size() == 3) {
                p[3] = 255;
            }
        }
    }
    return picture;
}

Picture* load_pcx(const std::string& path) { return picture_load_pcx(path.c_str()); }

Colours jasc_colours(const std::string& path) {
    std::ifstream file(path);
    std::string magic;
    std::string version;
    int count = 0;
    // The version is read as text because a number would lose the leading zero of 0100.
    if (!(file >> magic >> version >> count) || magic != "JASC-PAL" || version != "0100") {
        return {};
    }
    Colours colours;
    for (int k = 0; k < count; ++k) {
        int r = 0;
        int g = 0;
        int b = 0;
        if (!(file >> r >> g >> b)) {
            return {};
        }
        colours.push_back({r, g, b});
    }
    return colours;
}
