/*
 * Allocates and releases the two planes of a work picture together, so that a failed allocation
 * leaves neither behind.
 */
#include "pcximg/convert/work_picture.h"

#include <cstddef>

#include "dos/dos_heap.h"

namespace pcximg {

using namespace pcximg::dos;

int allocate_work(WorkPicture* work, int width, int height) {
    const size_t values = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    work->width = width;
    work->height = height;
    work->srgb = static_cast<uint8_t*>(heap_alloc(values));
    work->linear = static_cast<float*>(heap_alloc_zeroed(values, sizeof(float)));
    // Both pointers are assigned before this test, so free_work can release whichever plane was
    // obtained.
    if (work->srgb == nullptr || work->linear == nullptr) {
        free_work(work);
        return 0;
    }
    return 1;
}

void free_work(WorkPicture* work) {
    heap_free(work->srgb);
    heap_free(work->linear);
    work->srgb = nullptr;
    work->linear = nullptr;
}

} // namespace pcximg
