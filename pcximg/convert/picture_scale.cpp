// Separable resampling: one pass along the rows into a scratch picture,
// one pass down the columns, each with weights precomputed per output
// column or row.
#include "pcximg/convert/picture_scale.h"

#include <cmath>

#include "dos/dos_heap.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr double MONITOR_ASPECT = 4.0 / 3.0;

// For each output position the first source index and the weights of the
// sources it mixes (count of them, normalised).
struct Taps {
    int count;      // weights per output position
    int* first;     // per output position
    float* weights; // count per output position
};

void free_taps(Taps* taps) {
    heap_free(taps->first);
    heap_free(taps->weights);
}

int make_taps(int from, int to, Taps* taps) {
    const double scale = static_cast<double>(from) / to;
    const double support = scale > 1.0 ? scale : 1.0;
    taps->count = static_cast<int>(std::ceil(2.0 * support)) + 1;
    taps->first = static_cast<int*>(heap_alloc_zeroed(static_cast<size_t>(to), sizeof(int)));
    taps->weights = static_cast<float*>(
        heap_alloc_zeroed(static_cast<size_t>(to) * static_cast<size_t>(taps->count), sizeof(float)));
    if (taps->first == nullptr || taps->weights == nullptr) {
        free_taps(taps);
        return 0;
    }
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::floor(centre - support)) + 1;
        float* w = taps->weights + static_cast<long>(o) * taps->count;
        double sum = 0.0;
        for (int i = 0; i < taps->count; ++i) {
            const double distance = std::fabs(first + i - centre) / support;
            const int source = first + i;
            w[i] = distance < 1.0 && source >= 0 && source < from ? static_cast<float>(1.0 - distance) : 0.0f;
            sum += w[i];
        }
        if (sum <= 0.0) {
            // A source step wider than the tent between two pixels: take the nearest.
            const int nearest = static_cast<int>(std::lround(centre)) - first;
            w[nearest < 0 ? 0 : nearest >= taps->count ? taps->count - 1 : nearest] = 1.0f;
            sum = 1.0;
        }
        for (int i = 0; i < taps->count; ++i) {
            w[i] = static_cast<float>(w[i] / sum);
        }
        taps->first[o] = first;
    }
    return 1;
}

// out[o] = sum of weights x in[first + i], along lines of `length` pixels
// `stride` floats apart, `lines` of them `line_step` floats apart.
void apply_taps(const Taps& taps, int out_length, const float* in, int in_length, long in_stride, float* out,
                long out_stride, int lines, long in_line_step, long out_line_step) {
    for (int line = 0; line < lines; ++line) {
        const float* source = in + line * in_line_step;
        float* target = out + line * out_line_step;
        for (int o = 0; o < out_length; ++o) {
            const float* w = taps.weights + static_cast<long>(o) * taps.count;
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (int i = 0; i < taps.count; ++i) {
                const int s = taps.first[o] + i;
                if (w[i] != 0.0f && s >= 0 && s < in_length) {
                    const float* p = source + s * in_stride;
                    sum[0] += w[i] * p[0];
                    sum[1] += w[i] * p[1];
                    sum[2] += w[i] * p[2];
                }
            }
            float* q = target + o * out_stride;
            q[0] = sum[0];
            q[1] = sum[1];
            q[2] = sum[2];
        }
    }
}

// Where each source position's area falls among the output positions: the
// first it covers and the part of it (in output pixels) that falls there; the
// rest of its `share` falls on the next.
struct AreaTaps {
    int* first;
    float* part;
    float share; // output pixels per source pixel
};

void free_area_taps(AreaTaps* taps) {
    heap_free(taps->first);
    heap_free(taps->part);
}

int make_area_taps(int from, int to, AreaTaps* taps) {
    taps->first = static_cast<int*>(heap_alloc_zeroed(static_cast<size_t>(from), sizeof(int)));
    taps->part = static_cast<float*>(heap_alloc_zeroed(static_cast<size_t>(from), sizeof(float)));
    if (taps->first == nullptr || taps->part == nullptr) {
        free_area_taps(taps);
        return 0;
    }
    const double share = static_cast<double>(to) / from;
    taps->share = static_cast<float>(share);
    for (int i = 0; i < from; ++i) {
        const double start = i * share;
        const double end = (i + 1) * share;
        int first = static_cast<int>(std::floor(start));
        first = first >= to ? to - 1 : first;
        const bool split = end > first + 1 && first + 1 < to;
        taps->first[i] = first;
        taps->part[i] = static_cast<float>(split ? first + 1 - start : share);
    }
    return 1;
}

} // namespace

void fitted_size(int width, int height, int screen_width, int screen_height, int* fitted_width, int* fitted_height) {
    // Width over height of one screen pixel on the monitor.
    const double pixel_aspect = MONITOR_ASPECT * screen_height / screen_width;
    const double picture_aspect = static_cast<double>(width) / height;
    // Screen pixels across for each screen line, so that the picture keeps its shape.
    const double across_per_line = picture_aspect / pixel_aspect;
    int w = screen_width;
    auto h = static_cast<int>(std::lround(screen_width / across_per_line));
    if (h > screen_height) {
        h = screen_height;
        w = static_cast<int>(std::lround(screen_height * across_per_line));
    }
    *fitted_width = w < 1 ? 1 : w > screen_width ? screen_width : w;
    *fitted_height = h < 1 ? 1 : h;
}

int resample_linear(const float* from, int from_width, int from_height, float* to, int to_width, int to_height) {
    Taps across{};
    Taps down{};
    auto* middle = static_cast<float*>(
        heap_alloc_zeroed(static_cast<size_t>(to_width) * static_cast<size_t>(from_height) * 3, sizeof(float)));
    if (middle == nullptr || !make_taps(from_width, to_width, &across)) {
        heap_free(middle);
        return 0;
    }
    if (!make_taps(from_height, to_height, &down)) {
        free_taps(&across);
        heap_free(middle);
        return 0;
    }
    apply_taps(across, to_width, from, from_width, 3, middle, 3, from_height, 3L * from_width, 3L * to_width);
    apply_taps(down, to_height, middle, from_height, 3L * to_width, to, 3L * to_width, to_width, 3, 3);
    free_taps(&across);
    free_taps(&down);
    heap_free(middle);
    return 1;
}

int shrink_by_area(LinearRow row_of, const void* source, int from_width, int from_height, float* to, int to_width,
                   int to_height) {
    AreaTaps across{};
    AreaTaps down{};
    auto* row = static_cast<float*>(heap_alloc(static_cast<size_t>(from_width) * 3 * sizeof(float)));
    auto* line = static_cast<float*>(heap_alloc(static_cast<size_t>(to_width) * 3 * sizeof(float)));
    if (row == nullptr || line == nullptr || !make_area_taps(from_width, to_width, &across)) {
        heap_free(row);
        heap_free(line);
        return 0;
    }
    if (!make_area_taps(from_height, to_height, &down)) {
        free_area_taps(&across);
        heap_free(row);
        heap_free(line);
        return 0;
    }
    const size_t values = static_cast<size_t>(to_width) * static_cast<size_t>(to_height) * 3;
    for (size_t i = 0; i < values; ++i) {
        to[i] = 0.0f;
    }
    for (int y = 0; y < from_height; ++y) {
        row_of(source, y, row);
        for (int i = 0; i < to_width * 3; ++i) {
            line[i] = 0.0f;
        }
        for (int x = 0; x < from_width; ++x) {
            const float* p = row + 3 * x;
            float* q = line + 3 * across.first[x];
            const float part = across.part[x];
            const float rest = across.share - part;
            for (int c = 0; c < 3; ++c) {
                q[c] += part * p[c];
            }
            if (rest > 0.0f) {
                for (int c = 0; c < 3; ++c) {
                    q[3 + c] += rest * p[c];
                }
            }
        }
        // Each output pixel's parts sum to the shares of the area it covers,
        // which is one output pixel: the sums are already the means.
        float* out = to + static_cast<size_t>(down.first[y]) * to_width * 3;
        const float part = down.part[y];
        const float rest = down.share - part;
        for (int i = 0; i < to_width * 3; ++i) {
            out[i] += part * line[i];
        }
        if (rest > 0.0f) {
            for (int i = 0; i < to_width * 3; ++i) {
                out[to_width * 3 + i] += rest * line[i];
            }
        }
    }
    free_area_taps(&across);
    free_area_taps(&down);
    heap_free(row);
    heap_free(line);
    return 1;
}

} // namespace pcximg
