// Four floats the vector unit works on at once (a GCC and Clang extension),
// for the searches of the nearest of many colours four at a time: the
// palette's entries in the dither, the centres in the palette choice.
#pragma once

#include <algorithm>
#include <cstring>

namespace pcximg {

typedef float Lanes __attribute__((vector_size(16)));

inline Lanes load_lanes(const float* values) {
    Lanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

inline Lanes lane_min(Lanes a, Lanes b) { return a < b ? a : b; }

inline float lanes_min(Lanes lanes) { return std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3])); }

// Keeps, lane by lane, the nearer of the best so far and four new ones
// starting at `first`; a tie keeps the one first in the search.
inline void keep_nearer(Lanes distance, int first, Lanes* best_distance, Lanes* best_first) {
    const auto position = static_cast<float>(first);
    const Lanes here = {position, position, position, position};
    *best_first = distance < *best_distance || (distance == *best_distance && here < *best_first) ? here : *best_first;
    *best_distance = lane_min(distance, *best_distance);
}

// The place of the nearest of the four lanes' best: the first of its four
// plus its lane; a tie goes to the one first in the search.
inline int nearest_place(Lanes best_distance, Lanes best_first) {
    int best = 0;
    for (int lane = 1; lane < 4; ++lane) {
        if (best_distance[lane] < best_distance[best] ||
            (best_distance[lane] == best_distance[best] && best_first[lane] < best_first[best])) {
            best = lane;
        }
    }
    return static_cast<int>(best_first[best]) + best;
}

} // namespace pcximg
