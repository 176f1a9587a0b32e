// The picture load's pixel budget: a picture of more pixels than allowed is
// refused with its header's size before anything is allocated for it; at
// the budget it loads; a budget of 0 reads the header alone.
#include <gtest/gtest.h>

#include "dos/dos_heap.h"
#include "pcximg/picture/picture.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/test_files.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

TEST(PictureBudget, RefusesLargerPicturesAfterTheHeader) {
    const Bytes file = hand_file(make_header(5, 8, 3, 13, 5, 14), hand_lines({8, 3}, 13, 5, 14));
    struct Budget {
        int64_t max_pixels;
        bool loads;
    };
    for (const Budget budget : {Budget{65, true}, Budget{64, false}, Budget{0, false}}) {
        const long long blocks = heap_blocks_in_use();
        LoadReport report{};
        Picture* picture = picture_load_memory(file.data(), file.size(), -1, budget.max_pixels, &report);
        EXPECT_EQ(picture != nullptr, budget.loads) << budget.max_pixels;
        EXPECT_EQ(report.problem, budget.loads ? Status::OK : Status::TOO_LARGE) << budget.max_pixels;
        EXPECT_EQ(report.width, 13);
        EXPECT_EQ(report.height, 5);
        picture_free(picture);
        EXPECT_EQ(heap_blocks_in_use(), blocks);
    }
    // A header claiming more than its file holds is refused for its size
    // first: the size is what the message can name.
    const Bytes header = header_bytes(make_header(5, 8, 4, 30000, 30000, 30000));
    LoadReport report{};
    EXPECT_EQ(picture_load_memory(header.data(), header.size(), -1, int64_t{1} << 27, &report), nullptr);
    EXPECT_EQ(report.problem, Status::TOO_LARGE);
    EXPECT_EQ(report.width, 30000);
    EXPECT_EQ(picture_load_memory(header.data(), header.size(), -1, int64_t{1} << 30, &report), nullptr);
    EXPECT_EQ(report.problem, Status::CUT_SHORT);
}

} // namespace
