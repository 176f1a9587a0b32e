// The quality measure of the mode conversion and its benchmark.
#include "pcximg/convert/colour_difference.h"

#include <cmath>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_space.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int RADIUS = BLUR_REACH;

BlurKernel gaussian() {
    BlurKernel kernel{};
    float sum = 0.0f;
    for (int i = -RADIUS; i <= RADIUS; ++i) {
        kernel.weight[i + RADIUS] = std::exp(-0.5f * static_cast<float>(i * i));
        sum += kernel.weight[i + RADIUS];
    }
    for (float& w : kernel.weight) {
        w /= sum;
    }
    return kernel;
}

int clamp_index(int i, int count) { return i < 0 ? 0 : i >= count ? count - 1 : i; }

// The pass along the rows. Only pixels within RADIUS of an edge need their
// neighbours clamped; the ones between are the weighted sum of the row
// shifted by each tap, added whole, which the vector unit runs through (the
// same sums, in the same order, as a pixel at a time).
void blur_rows(const float* from, float* to, int width, int height, const BlurKernel& kernel) {
    const int inside_from = width > 2 * RADIUS ? RADIUS : width;
    const long inside_values = width > 2 * RADIUS ? 3L * (width - 2 * RADIUS) : 0;
    for (int y = 0; y < height; ++y) {
        const float* source = from + 3L * y * width;
        float* target = to + 3L * y * width;
        float* inside = target + 3L * inside_from;
        const float* first_tap = source + 3L * (inside_from - RADIUS);
        for (long v = 0; v < inside_values; ++v) {
            float sum = 0.0f;
            for (int i = 0; i <= 2 * RADIUS; ++i) {
                sum += kernel.weight[i] * first_tap[v + 3 * i];
            }
            inside[v] = sum;
        }
        auto edge = [&](int n) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (int i = -RADIUS; i <= RADIUS; ++i) {
                const float* pixel = source + 3L * clamp_index(n + i, width);
                const float w = kernel.weight[i + RADIUS];
                sum[0] += w * pixel[0];
                sum[1] += w * pixel[1];
                sum[2] += w * pixel[2];
            }
            float* out = target + 3L * n;
            out[0] = sum[0];
            out[1] = sum[1];
            out[2] = sum[2];
        };
        for (int n = 0; n < inside_from; ++n) {
            edge(n);
        }
        for (int n = inside_values > 0 ? width - RADIUS : width; n < width; ++n) {
            edge(n);
        }
    }
}

// The pass down the columns, a row at a time (every `row_step`-th): the
// weighted sum of the rows around it, which the vector unit runs through
// along the row (the same sums as a column at a time, in the same order).
void blur_columns(const float* from, float* to, int width, int height, int row_step, const BlurKernel& kernel) {
    const long values = 3L * width;
    for (int y = 0; y < height; y += row_step) {
        float* target = to + y * values;
        const float* rows[2 * RADIUS + 1];
        for (int i = -RADIUS; i <= RADIUS; ++i) {
            rows[i + RADIUS] = from + clamp_index(y + i, height) * values;
        }
        for (long v = 0; v < values; ++v) {
            float sum = 0.0f;
            for (int i = 0; i <= 2 * RADIUS; ++i) {
                sum += kernel.weight[i] * rows[i][v];
            }
            target[v] = sum;
        }
    }
}

float* blurred_linear(const uint8_t* rgb, int width, int height, const LinearTable& table, float* scratch) {
    const long count = static_cast<long>(width) * height * 3;
    auto* picture = static_cast<float*>(heap_alloc_zeroed(static_cast<size_t>(count), sizeof(float)));
    if (picture == nullptr) {
        return nullptr;
    }
    for (long i = 0; i < count; ++i) {
        picture[i] = table.of[rgb[i]];
    }
    blur_linear(picture, width, height, scratch, 1);
    return picture;
}

} // namespace

const BlurKernel& blur_kernel() {
    static const BlurKernel KERNEL = gaussian();
    return KERNEL;
}

void blur_linear(float* picture, int width, int height, float* scratch, int row_step) {
    const BlurKernel& kernel = blur_kernel();
    blur_rows(picture, scratch, width, height, kernel);
    blur_columns(scratch, picture, width, height, row_step, kernel);
}

int blurred_difference(const uint8_t* rgb_a, const uint8_t* rgb_b, int width, int height, double* mean) {
    const long pixels = static_cast<long>(width) * height;
    auto* scratch = static_cast<float*>(heap_alloc_zeroed(static_cast<size_t>(pixels) * 3, sizeof(float)));
    if (scratch == nullptr) {
        return 0;
    }
    LinearTable table;
    make_linear_table(&table);
    float* a = blurred_linear(rgb_a, width, height, table, scratch);
    float* b = a == nullptr ? nullptr : blurred_linear(rgb_b, width, height, table, scratch);
    heap_free(scratch);
    if (b == nullptr) {
        heap_free(a);
        return 0;
    }
    double sum = 0.0;
    for (long i = 0; i < pixels; ++i) {
        float lab_a[3];
        float lab_b[3];
        linear_to_cielab(a + 3 * i, lab_a);
        linear_to_cielab(b + 3 * i, lab_b);
        sum += ciede2000(lab_a, lab_b);
    }
    heap_free(a);
    heap_free(b);
    *mean = pixels > 0 ? sum / static_cast<double>(pixels) : 0.0;
    return 1;
}

} // namespace pcximg
