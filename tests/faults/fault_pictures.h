// The representative inputs of the fault sweeps: small pictures with runs,
// literals and bytes of C0h and up, one per kind of file the kit meets.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_files.h"

struct FaultPicture {
    std::string name; // file name in the scratch folder
    Bytes bytes;
};

// 16 colours in four planes, version 5 without a trailer (the 769th byte
// from the end is not 0Ch), 96 x 40 pixels.
FaultPicture planar_picture();
// 256 colours, version 5 with the palette trailer, 48 x 24 pixels.
FaultPicture vga256_picture();
// CGA four colours (2 bits a pixel), version 2 with the CGA settings in the
// header palette, 96 x 40 pixels.
FaultPicture cga_picture();
