// The heap of the DOS runtime. Every allocation of the library and programs
// goes through here so that tests can fail each one in turn (FAULT_HEAP_ALLOC).
#pragma once

#include <cstddef>

namespace pcximg::dos {

// size bytes, or null.
[[nodiscard]] void* heap_alloc(size_t size);
// count x size zero bytes, or null (also when the product overflows).
[[nodiscard]] void* heap_alloc_zeroed(size_t count, size_t size);
// Releases a block from heap_alloc or heap_alloc_zeroed; null is ignored.
void heap_free(void* block);
// Blocks allocated and not yet freed, for leak checks in tests.
long long heap_blocks_in_use();

} // namespace pcximg::dos
