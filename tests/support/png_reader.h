// Reads the PNG files the monitor writes, for comparison with decoded pictures.
#pragma once

#include <string>

#include "tests/support/test_files.h"

// The picture in `path` as three bytes a pixel (8-bit RGB; grey, palette and
// alpha are converted). False when the file is missing or not a PNG.
bool read_png_rgb(const std::string& path, Bytes* rgb, int* width, int* height);
