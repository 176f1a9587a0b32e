// The kit's sample pictures, as the make_samples program writes them.
#pragma once

#include <string>
#include <vector>

struct KitSample {
    std::string name; // the file's name inside the folder
    int mode;         // the video mode the picture is made for
};

// Runs make_samples into `folder` and lists what it wrote; a failing run
// fails the calling test and gives what was listed before the failure.
std::vector<KitSample> make_kit_samples(const std::string& folder);
