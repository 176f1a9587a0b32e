// The far heap: blocks of emulated conventional memory that the BIOS can
// address, kept as DOS keeps them, in a chain of memory control blocks.
#pragma once

#include <cstdint>

#include "pc/far_pointer.h"

namespace pcximg::pc {

struct FarHeapState {
    uint32_t first_free; // paragraph-aligned linear address where a search starts
    long long blocks;    // blocks in use
};

// size bytes of conventional memory, paragraph-aligned, not cleared.
// Returns the block's far address, or a null FarPtr when it is exhausted
// or FAULT_FAR_ALLOC fires.
FarPtr far_alloc(uint32_t size);
// Ignores anything that is not the start of an allocated block.
void far_free(FarPtr block);
long long far_blocks_in_use();
// Power-on: the whole far heap free again.
void far_heap_reset();
// A host pointer to emulated RAM at `address` (for records that live in far
// memory, such as a hook the BIOS reads); null for video memory, ROM, or a
// block that would run past the end of RAM.
void* far_host_view(FarPtr address, uint32_t size);
// The far address (offset 0-15) of a host pointer that far_host_view gave.
FarPtr far_address_of_view(const void* view);

} // namespace pcximg::pc
