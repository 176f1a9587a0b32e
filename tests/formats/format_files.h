// The format files of make_format_files.py, made once per test program, and
// the pixels an independent reader sees in each.
#pragma once

#include <string>
#include <vector>

#include "pcximg/picture/picture.h"
#include "tests/support/test_files.h"

struct FormatFile {
    std::string name;
    int tolerance; // how far a channel may differ from the independent reading
    Bytes bytes;
    int width; // the independent reading
    int height;
    Bytes rgba;
};

// The files, in a folder that lasts as long as the test program.
const std::vector<FormatFile>& format_files();
const std::string& format_folder();
// The picture's pixels as RGBA (alpha 255 where it has none); empty for null.
Bytes picture_rgba(const pcximg::Picture* picture);
// The picture the readers make of `bytes`, read from memory, or null and the reason.
pcximg::Picture* read_from_memory(const Bytes& bytes, int64_t max_pixels, std::string* reason);
