/*
 * Decides whether an input's outputs can be kept by comparing modification times: the input is
 * examined once, then its output, or each numbered name in turn, must be a regular file with a
 * later time. A pipe, a failed stat or a name that does not fit gives 0.
 */
#include "programs/pcxconv/keep_outputs.h"

#include <sys/stat.h>

#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/input_file.h"
#include "programs/pcxconv/output_target.h"

namespace {

constexpr size_t NAME_SPACE = 4096;

// Strictly later: equal times down to the nanosecond give false.
bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

int newer_than(const char* output, const struct stat& input) {
    struct stat status;
    return stat(output, &status) == 0 && S_ISREG(status.st_mode) && later(status.st_mtim, input.st_mtim);
}

} // namespace

int outputs_up_to_date(const char* input, const char* output, int32_t numbered_pages) {
    struct stat source;
    if (is_standard_input(input) || is_standard_output(output) || stat(input, &source) != 0 ||
        !S_ISREG(source.st_mode)) {
        return 0;
    }
    if (numbered_pages == 0) {
        return newer_than(output, source);
    }
    for (int32_t page = 0; page < numbered_pages; ++page) {
        char name[NAME_SPACE];
        if (!page_output_name(output, page, name, sizeof name) || !newer_than(name, source)) {
            return 0;
        }
    }
    return 1;
}
