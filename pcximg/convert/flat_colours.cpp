// Each colour is counted in a bin of 5 bits a component, which keeps the
// likeliest colour of its pixels by a majority vote; a second pass counts
// that colour's pixels exactly. A colour that fills many pixels exactly
// holds the majority of its bin, as the edges blended into it are spread
// over many colours.
#include "pcximg/convert/flat_colours.h"

#include <algorithm>

#include "dos/dos_heap.h"
#include "pcximg/convert/palette_choice.h"
#include "pcximg/convert/shown_colours.h"
#include "pcximg/convert/slot_table.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int VOTE_BITS = 5;
constexpr int VOTE_BINS = 1 << (3 * VOTE_BITS);
constexpr int SHARE_OF_ENTRY = 4;   // a flat colour fills a quarter of an entry's even share of the pixels
constexpr int ENTRIES_PER_FLAT = 4; // flat colours take at most a quarter of the entries
// Palettes of a few entries mix everything from them, and mixes on a
// lattice of a few levels need every entry free: the flat colours held
// there cost more than they kept (measured).
constexpr int FEW_ENTRIES = 4;
constexpr int MANY_ENTRIES = 16;
constexpr int FEW_LEVELS = 4;

struct Vote {
    uint32_t colour;
    long lead;  // the majority vote's count
    long exact; // the colour's pixels, in the second pass
};

uint32_t colour_key(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

int vote_bin(const uint8_t* p) {
    constexpr int SHIFT = 8 - VOTE_BITS;
    return (p[0] >> SHIFT) << (2 * VOTE_BITS) | (p[1] >> SHIFT) << VOTE_BITS | (p[2] >> SHIFT);
}

// The lattice colour that shows `key`; 0 when none does.
bool lattice_colour_of(const ModeColours* rules, uint32_t key, Rgb8* out) {
    const uint8_t colour[3] = {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                               static_cast<uint8_t>(key)};
    uint8_t lattice[3];
    for (int c = 0; c < 3; ++c) {
        lattice[c] = nearest_level(rules, colour[c]);
    }
    if (rules->greys_only && (lattice[0] != lattice[1] || lattice[1] != lattice[2])) {
        return false;
    }
    *out = Rgb8{lattice[0], lattice[1], lattice[2]};
    return shows(lattice, colour);
}

} // namespace

bool is_held(const HeldColours* held, Rgb8 colour) {
    for (int k = 0; held != nullptr && k < held->count; ++k) {
        if (same_colour(held->colours[k], colour)) {
            return true;
        }
    }
    return false;
}

int flat_colours(const uint8_t* srgb, long pixels, const ModeColours* rules, HeldColours* held) {
    held->count = 0;
    const long least_pixels = std::max(1L, pixels / (static_cast<long>(SHARE_OF_ENTRY) * rules->entries));
    const int limit = rules->entries / ENTRIES_PER_FLAT;
    if (rules->entries <= FEW_ENTRIES || rules->entries > MANY_ENTRIES || rules->level_count <= FEW_LEVELS) {
        return 1;
    }
    // A small picture's bins are held in a table of the few it reaches (slot_table.h).
    SlotTable table{};
    if (!make_slot_table(VOTE_BINS, static_cast<size_t>(pixels), &table)) {
        return 0;
    }
    auto* votes = static_cast<Vote*>(heap_alloc_zeroed(table.places, sizeof(Vote)));
    if (votes == nullptr) {
        free_slot_table(&table);
        return 0;
    }
    Rgb8* out = held->colours;
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = srgb + 3 * i;
        Vote& vote = votes[place_of(&table, static_cast<uint32_t>(vote_bin(p)))];
        const uint32_t key = colour_key(p);
        if (vote.lead == 0) {
            vote.colour = key;
        }
        vote.lead += vote.colour == key ? 1 : -1;
    }
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = srgb + 3 * i;
        Vote& vote = votes[place_of(&table, static_cast<uint32_t>(vote_bin(p)))];
        vote.exact += vote.colour == colour_key(p) ? 1 : 0;
    }
    uint32_t* order = nullptr;
    size_t listed = 0;
    if (!places_in_slot_order(&table, &order, &listed)) {
        heap_free(votes);
        free_slot_table(&table);
        return 0;
    }
    int count = 0;
    long counts[MAX_MODE_ENTRIES] = {};
    for (size_t n = 0; n < listed; ++n) {
        const Vote& vote = votes[order != nullptr ? order[n] : n];
        Rgb8 colour{};
        if (vote.exact < least_pixels || !lattice_colour_of(rules, vote.colour, &colour) || is_held(held, colour)) {
            continue;
        }
        // Kept in order of weight: a heavier colour displaces the lightest one.
        int at = count < limit ? count++ : limit;
        while (at > 0 && counts[at - 1] < vote.exact) {
            if (at < limit) {
                out[at] = out[at - 1];
                counts[at] = counts[at - 1];
            }
            --at;
        }
        if (at < limit) {
            out[at] = colour;
            counts[at] = vote.exact;
        }
        held->count = count;
    }
    heap_free(votes);
    heap_free(order);
    free_slot_table(&table);
    return 1;
}

} // namespace pcximg
