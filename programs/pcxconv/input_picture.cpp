/*
 * Loads the picture of an opened input and words the reason when that fails. PCX and DCX inputs go
 * through picture_load_within, whose report is turned into text here; the other kinds go to
 * load_picture_file, which words its own reason.
 */
#include "programs/pcxconv/input_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "programs/pcxconv/formats/picture_formats.h"

using namespace pcximg;

// The text is either a fixed one or lies in `space`, which must outlive its use. For CANNOT_OPEN
// it depends on errno, so nothing that may change errno should come between the load and this
// call.
const char* load_problem_text(const LoadReport* report, char* space, size_t size) {
    switch (report->problem) {
    case Status::CANNOT_OPEN: return std::strerror(errno);
    case Status::UNKNOWN_LAYOUT:
        std::snprintf(space, size, "a PCX layout pcxconv does not read (%d %s x %d %s)", report->bits_per_pixel,
                      report->bits_per_pixel == 1 ? "bit" : "bits", report->planes,
                      report->planes == 1 ? "plane" : "planes");
        return space;
    case Status::NOT_PCX:
    case Status::BAD_GEOMETRY:
    case Status::CUT_SHORT:
    case Status::NO_MEMORY:
    case Status::NO_SUCH_PAGE: return status_text(report->problem);
    default: return "cannot be read";
    }
}

Picture* load_input_picture(const InputFile* input, int32_t page, int64_t max_pixels, LoadReport* report, char* reason,
                            size_t size, int32_t least_width, int32_t least_height) {
    const char* path = input_path(input);
    char space[REASON_SIZE];
    if (input->kind != INPUT_PCX && input->kind != INPUT_DCX) {
        // Larger pictures fit no PCX file, and with --mode no screen either.
        const PictureLimits limits{max_pixels, PCX_LARGEST_SIDE, least_width, least_height};
        Picture* picture = load_picture_file(path, &limits, space);
        if (picture == nullptr) {
            std::snprintf(reason, size, "%s", space);
        }
        return picture;
    }
    // Pages count from 0 here and from 1 in messages; -1 marks a plain PCX file, whose reason
    // names no page.
    const int32_t which = input->kind == INPUT_DCX ? page : -1;
    LoadReport own{};
    // The reason is worded from the report, so one is needed even when the caller passes null.
    LoadReport* told = report != nullptr ? report : &own;
    Picture* picture = picture_load_within(path, which, max_pixels, told);
    if (picture != nullptr) {
        return picture;
    }
    const char* why = space;
    if (told->problem == Status::TOO_LARGE) {
        const PictureLimits limits{max_pixels, 0};
        // Called for the words it writes to `space`; its result is not used.
        picture_fits(&limits, told->width, told->height, space);
    } else {
        why = load_problem_text(told, space, sizeof space);
    }
    if (which >= 0) {
        std::snprintf(reason, size, "page %d: %s", which + 1, why);
    } else {
        std::snprintf(reason, size, "%s", why);
    }
    return picture;
}
