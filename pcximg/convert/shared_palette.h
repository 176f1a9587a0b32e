// One palette for many pictures, as a game has one palette for all its art:
// each picture adds a small copy of its screen to a sample, and the palette
// is chosen over the sample as for one picture.
#pragma once

#include "pcximg/convert/given_palette.h"
#include "pcximg/convert/mode_conversion.h"
#include "pcximg/convert/palette_trial.h"

namespace pcximg {

struct PaletteSample {
    WorkPicture work; // the copies, one under the other; work.height rows in use
    int capacity;     // rows allocated
};

// Adds the picture as the conversion `how` places it on the screen. The
// sample stays at most a few megabytes whatever the number of pictures: when
// it is full, it is halved in height. 1, or 0 when memory runs out or the
// mode is unknown (the sample is then as it was).
int palette_sample_add(PaletteSample* sample, const Picture* picture, const ModeConversion* how);
// The palette the conversion `how` chooses over the whole sample. 1, or 0
// when memory runs out or the sample is empty.
int palette_sample_choose(const PaletteSample* sample, const ModeConversion* how, GivenPalette* out);
void palette_sample_free(PaletteSample* sample);

} // namespace pcximg
