// Tables of many slots of which a small picture reaches few (the dither's
// cells, the ordered dither's plans, the palette choice's bins): held whole
// for a picture that may reach many, else open-addressed in a few times the
// slots it can reach, so that a small picture clears and touches little
// memory. A slot's place holds what the caller's zeroed values held until
// the slot is first reached, as a place of the whole table would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcximg {

struct SlotTable {
    uint32_t* reached; // the slot plus one at each place, 0 where empty; null when held whole
    uint32_t mask;
    int shift;
    size_t places; // the values the caller holds, one a place
};

// A table of `slots` slots of which at most `reachable` are reached. 1, or
// 0 when memory runs out.
int make_slot_table(size_t slots, size_t reachable, SlotTable* table);
void free_slot_table(SlotTable* table);

// The places of the slots reached, in the order of the slots, through
// `order` (from heap_alloc), and their number through `count`; for a table
// held whole, `order` null and `count` every slot (a place is its slot,
// reached or not). 1, or 0 when memory runs out.
int places_in_slot_order(const SlotTable* table, uint32_t** order, size_t* count);

// The place of a slot (below `slots`), taken when the slot is new.
// Inlined: it lies on the diffusion's chain from one pixel to the next.
[[gnu::always_inline]] inline size_t place_of(SlotTable* table, uint32_t slot) {
    if (table->reached == nullptr) {
        return slot;
    }
    uint32_t at = (slot * 2654435761u) >> table->shift;
    while (table->reached[at] != slot + 1) {
        if (table->reached[at] == 0) {
            table->reached[at] = slot + 1;
            break;
        }
        at = (at + 1) & table->mask;
    }
    return at;
}

} // namespace pcximg
