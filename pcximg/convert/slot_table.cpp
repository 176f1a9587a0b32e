#include "pcximg/convert/slot_table.h"

#include <algorithm>

#include "dos/dos_heap.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

// Places at least this many times the slots reached keep the probes short;
// a table whole is cheaper once it would be at most this many times larger.
constexpr size_t SPREAD = 2;
constexpr size_t WHOLE_WITHIN = 8;

} // namespace

int make_slot_table(size_t slots, size_t reachable, SlotTable* table) {
    *table = SlotTable{nullptr, 0, 32, slots};
    size_t places = 2;
    int bits = 1;
    while (places < SPREAD * reachable && places * WHOLE_WITHIN <= slots) {
        places *= 2;
        ++bits;
    }
    if (places < SPREAD * reachable || places * WHOLE_WITHIN > slots) {
        return 1;
    }
    table->reached = static_cast<uint32_t*>(heap_alloc_zeroed(places, sizeof(uint32_t)));
    table->mask = static_cast<uint32_t>(places - 1);
    table->shift = 32 - bits;
    table->places = places;
    return table->reached != nullptr;
}

void free_slot_table(SlotTable* table) {
    heap_free(table->reached);
    table->reached = nullptr;
}

int places_in_slot_order(const SlotTable* table, uint32_t** order, size_t* count) {
    *order = nullptr;
    *count = table->places;
    if (table->reached == nullptr) {
        return 1;
    }
    size_t reached = 0;
    for (size_t place = 0; place < table->places; ++place) {
        reached += table->reached[place] != 0 ? 1 : 0;
    }
    // Each as its slot above its place, so that sorting them sorts the slots.
    auto* slots_and_places = static_cast<uint64_t*>(heap_alloc_zeroed(reached, sizeof(uint64_t)));
    *order = static_cast<uint32_t*>(heap_alloc_zeroed(reached, sizeof(uint32_t)));
    if (slots_and_places == nullptr || *order == nullptr) {
        heap_free(slots_and_places);
        heap_free(*order);
        *order = nullptr;
        return 0;
    }
    size_t at = 0;
    for (size_t place = 0; place < table->places; ++place) {
        if (table->reached[place] != 0) {
            slots_and_places[at++] = static_cast<uint64_t>(table->reached[place]) << 32 | place;
        }
    }
    std::sort(slots_and_places, slots_and_places + reached);
    for (size_t i = 0; i < reached; ++i) {
        (*order)[i] = static_cast<uint32_t>(slots_and_places[i]);
    }
    heap_free(slots_and_places);
    *count = reached;
    return 1;
}

} // namespace pcximg
