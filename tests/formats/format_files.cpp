/*
 * Runs a Python script once per program and keeps its picture files in memory, each with a
 * reference reading of its pixels. The first call for the files creates the folder, fills it and
 * loads everything; later calls return the same list. The remaining functions turn a picture, or a
 * file's bytes, into something comparable with that reading.
 */
#include "tests/formats/format_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "programs/pcxconv/formats/picture_formats.h"
#include "tests/support/program_runner.h"

using namespace pcximg;

namespace {

std::vector<FormatFile> make_files(const std::string& folder) {
    const std::string output =
        command_output("/usr/bin/python3 " PCXIMG_SOURCE_DIR "/tests/formats/make_format_files.py '" + folder + "'");
    std::vector<FormatFile> files;
    std::istringstream lines(output);
    FormatFile file;
    // Each output line is a name and a tolerance, so a name cannot contain spaces.
    while (lines >> file.name >> file.tolerance) {
        file.bytes = read_bytes(folder + "/" + file.name);
        const Bytes reading = read_bytes(folder + "/" + file.name + ".rgba");
        const auto end = std::find(reading.begin(), reading.end(), '\n');
        // The reading is a text line with width and height, then raw pixels: "3 2" is followed by
        // 24 bytes.
        std::sscanf(std::string(reading.begin(), end).c_str(), "%d %d", &file.width, &file.height);
        file.rgba.assign(end + 1, reading.end());
        files.push_back(file);
    }
    return files;
}

} // namespace

const std::string& format_folder() {
    static const ScratchDir FOLDER;
    return FOLDER.path;
}

const std::vector<FormatFile>& format_files() {
    static const std::vector<FormatFile> FILES = make_files(format_folder());
    return FILES;
}

Bytes picture_rgba(const Picture* picture) {
    if (picture == nullptr) {
        return {};
    }
    Bytes rgba;
    const size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    for (size_t at = 0; at < count; ++at) {
        // An indexed pixel selects a three-byte palette entry: index 5 starts at palette byte 15.
        const uint8_t* pixel = picture->format == PixelFormat::INDEXED
                                   ? picture->palette + 3 * picture->pixels[at]
                                   : picture->pixels + at * pixel_bytes(picture->format);
        rgba.insert(rgba.end(), pixel, pixel + 3);
        rgba.push_back(picture->format == PixelFormat::RGBA ? pixel[3] : 255);
    }
    return rgba;
}

Picture* read_from_memory(const Bytes& bytes, int64_t max_pixels, std::string* reason) {
    ByteSource source = source_from_memory(bytes.data(), bytes.size());
    const PictureLimits limits{max_pixels, PCX_LARGEST_SIDE};
    // Starts empty, so a reader that writes no reason yields an empty string.
    char text[REASON_SIZE] = "";
    Picture* picture = read_picture(&source, &limits, text);
    *reason = text;
    return picture;
}
