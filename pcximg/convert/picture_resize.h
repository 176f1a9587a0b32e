// Larger copies of a picture for viewing today: enlarged by a whole factor,
// or in the shape a 4:3 monitor showed it, whose pixels on the 320 x 200,
// 640 x 200 and 640 x 350 screens were taller than wide.
#pragma once

#include "pcximg/picture/picture.h"

namespace pcximg {

// The picture `factor` times as wide and tall, each pixel a square of
// factor x factor (indexed pictures stay indexed). Null when there is no memory.
[[nodiscard]] Picture* picture_enlarged(const Picture* picture, int factor);

// The height at which a picture of width x height shows with square pixels:
// its pixels have the shape of those of the smallest PC screen that holds it
// (320 x 200, 640 x 200, 640 x 350, 720 x 348, 640 x 480); a picture no
// screen holds keeps its height.
int monitor_height(int width, int height);

// The picture at width x factor by monitor_height x factor, each row the
// average in linear light of the source rows it covers, in proportion to how
// much of each (alpha averaged alike, colours weighted by it); RGB, or RGBA
// when the picture has alpha. Null when there is no memory.
[[nodiscard]] Picture* picture_as_monitor_showed(const Picture* picture, int factor);

} // namespace pcximg
