// Pictures and palettes for pcxconv's tests, made here so that each test
// knows what it starts from.
#pragma once

#include <string>
#include <vector>

#include "pcximg/picture/picture.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using Colours = std::vector<std::vector<int>>; // triples

ProgramRun pcxconv_in(const ScratchDir& folder, const std::vector<std::string>& arguments,
                      const std::string& input = "");
// Writes `picture` (RGB or RGBA) as the PNG `name` in the folder, by way of
// a lossless PCX file and pcxconv; the picture is freed.
void write_picture_png(const ScratchDir& folder, const std::string& name, pcximg::Picture* picture);
// A width x height RGB(A) picture whose pixel (x, y) is colours[pick(x, y)].
pcximg::Picture* picture_of(int width, int height, const Colours& colours, int (*pick)(int x, int y),
                            bool alpha = false);
// The PCX file as the library reads it (null when it cannot).
pcximg::Picture* load_pcx(const std::string& path);
// The colours of a JASC-PAL file's text, or {} when it is not one.
Colours jasc_colours(const std::string& path);
