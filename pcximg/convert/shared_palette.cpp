/*
 * Shrinks each picture's screen to 256 columns and stacks the copies in one work picture, so that
 * the usual palette choice runs over all of them at once. The first add allocates the sample at
 * full size; from then on work.height counts the rows in use and capacity the rows allocated. The
 * sRGB rows are recomputed from the linear ones after each resampling, which keeps both planes in
 * step.
 */
#include "pcximg/convert/shared_palette.h"

#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/picture_scale.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int SAMPLE_WIDTH = 256;
constexpr int SAMPLE_ROWS = 2048; // 512 K pixels: the sample is halved when a picture would pass it
// A halved sample has at most 1024 rows, so one halving makes room for any picture.
constexpr int MOST_ROWS_A_PICTURE = 256;

int grow(PaletteSample* sample) {
    if (sample->capacity > 0) {
        return 1;
    }
    if (!allocate_work(&sample->work, SAMPLE_WIDTH, SAMPLE_ROWS)) {
        return 0;
    }
    sample->capacity = SAMPLE_ROWS;
    // allocate_work set the height to all 2048 rows, but none is filled yet.
    sample->work.height = 0;
    return 1;
}

// Half as many rows, each the mean of two.
int halve(PaletteSample* sample) {
    WorkPicture* work = &sample->work;
    const int rows = work->height / 2 > 0 ? work->height / 2 : 1;
    // Resampled into a separate buffer, so that a failure leaves the sample untouched.
    auto* linear = static_cast<float*>(
        heap_alloc(static_cast<size_t>(SAMPLE_WIDTH) * static_cast<size_t>(rows) * 3 * sizeof(float)));
    if (linear == nullptr || !resample_linear(work->linear, SAMPLE_WIDTH, work->height, linear, SAMPLE_WIDTH, rows)) {
        heap_free(linear);
        return 0;
    }
    const long values = static_cast<long>(SAMPLE_WIDTH) * rows * 3;
    std::memcpy(work->linear, linear, static_cast<size_t>(values) * sizeof(float));
    heap_free(linear);
    for (long i = 0; i < values; ++i) {
        work->srgb[i] = linear_to_srgb(work->linear[i]);
    }
    work->height = rows;
    return 1;
}

} // namespace

int palette_sample_add(PaletteSample* sample, const Picture* picture, const ModeConversion* how) {
    ModeColours rules;
    if (picture == nullptr || !mode_colours(how->adapter, how->mode, &rules) || !grow(sample)) {
        return 0;
    }
    LinearTable table;
    make_linear_table(&table);
    WorkPicture screen{};
    if (!make_work_picture(picture, &rules, how->fit, table, &screen, nullptr)) {
        return 0;
    }
    // Rounded to keep the screen's proportions: 320 x 200 gives (200 * 256 + 160) / 320 = 160
    // rows.
    long rows = (static_cast<long>(screen.height) * SAMPLE_WIDTH + screen.width / 2) / screen.width;
    rows = rows < 1 ? 1 : rows > MOST_ROWS_A_PICTURE ? MOST_ROWS_A_PICTURE : rows;
    if (sample->work.height + rows > sample->capacity && !halve(sample)) {
        free_work(&screen);
        return 0;
    }
    float* at = sample->work.linear + static_cast<long>(sample->work.height) * SAMPLE_WIDTH * 3;
    const int ok =
        resample_linear(screen.linear, screen.width, screen.height, at, SAMPLE_WIDTH, static_cast<int>(rows));
    free_work(&screen);
    if (!ok) {
        return 0;
    }
    const long first = static_cast<long>(sample->work.height) * SAMPLE_WIDTH * 3;
    const long values = rows * SAMPLE_WIDTH * 3;
    for (long i = first; i < first + values; ++i) {
        sample->work.srgb[i] = linear_to_srgb(sample->work.linear[i]);
    }
    // Counted last, so that rows from a failed resampling stay outside the part in use.
    sample->work.height += static_cast<int>(rows);
    return 1;
}

int palette_sample_choose(const PaletteSample* sample, const ModeConversion* how, GivenPalette* out) {
    ModeColours rules;
    if (sample->capacity == 0 || sample->work.height < 1 || !mode_colours(how->adapter, how->mode, &rules)) {
        return 0;
    }
    // Copies the pointers, not the planes, so a greys-only mode needs a buffer of its own to leave
    // the sample in colour.
    WorkPicture work = sample->work;
    ShownPalette palette;
    WorkPicture grey{};
    if (rules.greys_only) {
        if (!allocate_work(&grey, work.width, work.height)) {
            return 0;
        }
        const size_t values = static_cast<size_t>(work.width) * static_cast<size_t>(work.height) * 3;
        std::memcpy(grey.linear, work.linear, values * sizeof(float));
        keep_luminance(&grey);
        work = grey;
    }
    // Each picture is dithered onto the palette as onto a given one, in its usual style.
    DiffusionStyle unused = DIFFUSE_LINEAR;
    const int chosen = choose_mode_palette(&work, &rules, how, 0, &palette, &unused);
    // work may point at these planes, so they go only after the choice; in a colour mode both
    // pointers are still null.
    free_work(&grey);
    if (chosen) {
        given_from_shown(&palette, out);
    }
    return chosen;
}

// With capacity back at 0, the next add allocates afresh and a choice returns 0.
void palette_sample_free(PaletteSample* sample) {
    free_work(&sample->work);
    sample->capacity = 0;
}

} // namespace pcximg
