// The far heap: blocks of emulated conventional memory, kept as DOS keeps
// them, in a chain of memory control blocks (one paragraph before each
// block: 'M' or 'Z' for the last, the owner word, the size in paragraphs).
#include <cstring>

#include "pc/far_heap.h"

#include "dos/fault_hook.h"
#include "pc/little_endian.h"
#include "pc/machine.h"

namespace pcximg::pc {

using namespace pcximg::dos;

namespace {

constexpr uint32_t PARAGRAPH = 16;
// Above where DOS and a program would sit; up to the video memory.
constexpr uint32_t HEAP_START = 0x10000;
constexpr uint32_t HEAP_END = RAM_END;

constexpr uint8_t MCB_MORE = 'M';
constexpr uint8_t MCB_LAST = 'Z';
constexpr uint16_t OWNER_FREE = 0x0000;
constexpr uint16_t OWNER_PROGRAM = 0x0008;

// A view of a control block in emulated memory, not a copy: byte 0 is the kind, bytes 1-2 the
// owner, bytes 3-4 the size. set() is const yet changes that memory, so a later kind() or
// paragraphs() through any view of the same block returns the new values.
struct ControlBlock {
    uint8_t* bytes;
    uint8_t kind() const { return bytes[0]; }
    uint16_t owner() const { return get_word(bytes + 1); }
    uint32_t paragraphs() const { return get_word(bytes + 3); }
    void set(uint8_t kind, uint16_t owner, uint32_t paragraphs) const {
        bytes[0] = kind;
        put_word(bytes + 1, owner);
        put_word(bytes + 3, static_cast<uint16_t>(paragraphs));
    }
};

ControlBlock block_at(uint32_t linear) {
    memory_touch(linear, PARAGRAPH);
    return ControlBlock{&the_machine.memory[linear]};
}

// The size leaves out the control block itself, hence the + 1: a block of 4 paragraphs at 10000h
// is followed by one at 10050h.
uint32_t next_block(uint32_t linear) { return linear + (block_at(linear).paragraphs() + 1) * PARAGRAPH; }

// 1 when a block of the chain starts at `linear`.
bool is_block(uint32_t linear) {
    uint32_t at = HEAP_START;
    while (at < linear && block_at(at).kind() == MCB_MORE) {
        at = next_block(at);
    }
    // The walk may step past `linear` or stop at the last block before it; only an exact hit is a
    // block start, so an address inside a block is refused.
    return at == linear;
}

// Free blocks that follow each other become one.
void merge_free_blocks() {
    for (uint32_t at = HEAP_START; block_at(at).kind() == MCB_MORE;) {
        const uint32_t next = next_block(at);
        const ControlBlock here = block_at(at);
        const ControlBlock there = block_at(next);
        if (here.owner() == OWNER_FREE && there.owner() == OWNER_FREE) {
            // The second control block's paragraph joins the free space: sizes 3 and 5 give 9.
            // Taking the second block's kind keeps the end mark of the chain. `at` does not
            // advance, so a third free block is merged on the next pass.
            here.set(there.kind(), OWNER_FREE, here.paragraphs() + 1 + there.paragraphs());
        } else {
            at = next;
        }
    }
}

} // namespace

void far_heap_reset() {
    block_at(HEAP_START).set(MCB_LAST, OWNER_FREE, (HEAP_END - HEAP_START) / PARAGRAPH - 1);
    the_machine.far_heap.first_free = HEAP_START;
    the_machine.far_heap.blocks = 0;
}

FarPtr far_alloc(uint32_t size) {
    if (fault_should_fail(FAULT_FAR_ALLOC)) {
        return far_pointer(0, 0);
    }
    // Rounded up to paragraphs, 17 bytes giving 2. The sum is 64-bit because a size near 4 GiB
    // would wrap to a tiny count in 32 bits. Size 0 needs no paragraphs but still gets a control
    // block and an address of its own.
    const uint64_t wanted = (static_cast<uint64_t>(size) + PARAGRAPH - 1) / PARAGRAPH;
    for (uint32_t at = the_machine.far_heap.first_free;; at = next_block(at)) {
        const ControlBlock block = block_at(at);
        if (block.owner() == OWNER_FREE && block.paragraphs() >= wanted) {
            const uint32_t used = static_cast<uint32_t>(wanted);
            if (block.paragraphs() > used) {
                // The rest is written first, since block.set() below overwrites the kind and size
                // it is worked out from. One paragraph of the rest goes to its control block: 4
                // used out of 10 leaves 5, and 4 out of 5 leaves a free block of size 0.
                block_at(at + (used + 1) * PARAGRAPH).set(block.kind(), OWNER_FREE, block.paragraphs() - used - 1);
                block.set(MCB_MORE, OWNER_PROGRAM, used);
            } else {
                block.set(block.kind(), OWNER_PROGRAM, used);
            }
            ++the_machine.far_heap.blocks;
            // The caller's memory starts one paragraph after the control block: a block at 10000h
            // is returned as 1001:0000.
            return far_pointer(static_cast<uint16_t>(at / PARAGRAPH + 1), 0);
        }
        if (block.kind() == MCB_LAST) {
            return far_pointer(0, 0);
        }
    }
}

void far_free(FarPtr block) {
    if (far_is_null(block) || block.host != nullptr || block.offset != 0 || block.segment == 0) {
        return;
    }
    const uint32_t at = (block.segment - 1u) * PARAGRAPH;
    // The range test comes before the chain walk, and the owner test refuses a block that is
    // already free, so a second free does not lower the count again.
    if (at < HEAP_START || at >= HEAP_END || !is_block(at) || block_at(at).owner() != OWNER_PROGRAM) {
        return;
    }
    const ControlBlock control = block_at(at);
    control.set(control.kind(), OWNER_FREE, control.paragraphs());
    --the_machine.far_heap.blocks;
    if (at < the_machine.far_heap.first_free) {
        the_machine.far_heap.first_free = at;
    }
    merge_free_blocks();
}

long long far_blocks_in_use() { return the_machine.far_heap.blocks; }

void* far_host_view(FarPtr address, uint32_t size) {
    if (address.host != nullptr) {
        return address.host;
    }
    const uint32_t first = far_linear(address);
    // Testing `first` before subtracting keeps RAM_END - first from wrapping, and comparing `size`
    // with the room left avoids a sum that could overflow.
    if (first >= RAM_END || size > RAM_END - first) {
        return nullptr;
    }
    memory_touch(first, size);
    return &the_machine.memory[first];
}

FarPtr far_address_of_view(const void* view) {
    // The view must point into the machine's memory, as the distance from its start is the linear
    // address: 12345h becomes 1234:0005.
    const auto linear = static_cast<uint32_t>(static_cast<const uint8_t*>(view) - the_machine.memory);
    return far_pointer(static_cast<uint16_t>(linear >> 4), static_cast<uint16_t>(linear & 0x0F));
}

} // namespace pcximg::pc
