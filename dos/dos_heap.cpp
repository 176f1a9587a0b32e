/*
 * Wraps malloc, calloc and free, asking the fault hook before each allocation and keeping one
 * counter of live blocks, which neither a failed request nor a null free changes.
 */
#include "dos/dos_heap.h"

#include <cstdint>
#include <cstdlib>

#include "dos/fault_hook.h"

namespace pcximg::dos {

namespace {

long long blocks_in_use;

// A zero-byte request still gets a block of its own, so that it can be freed.
size_t at_least_one(size_t size) { return size == 0 ? 1 : size; }

} // namespace

void* heap_alloc(size_t size) {
    if (fault_should_fail(FAULT_HEAP_ALLOC)) {
        return nullptr;
    }
    void* block = std::malloc(at_least_one(size));
    if (block != nullptr) {
        ++blocks_in_use;
    }
    return block;
}

void* heap_alloc_zeroed(size_t count, size_t size) {
    if (fault_should_fail(FAULT_HEAP_ALLOC)) {
        return nullptr;
    }
    // Tested before multiplying, since a wrapped product would give a block smaller than the
    // caller expects. A zero size skips the division and ends up as a one-byte block.
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    void* block = std::calloc(at_least_one(count * size), 1);
    if (block != nullptr) {
        ++blocks_in_use;
    }
    return block;
}

void heap_free(void* block) {
    if (block == nullptr) {
        return;
    }
    --blocks_in_use;
    std::free(block);
}

long long heap_blocks_in_use() { return blocks_in_use; }

} // namespace pcximg::dos
