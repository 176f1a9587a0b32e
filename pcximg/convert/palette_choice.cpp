// Weighted k-means in Oklab over a histogram of the picture's colours. The
// seeds are picked greedily where weight times squared distance to the
// nearest seed is largest, which also reaches the picture's extreme colours
// that a dither needs to mix everything else. Centres are snapped to the
// lattice and the clustering repeated around the snapped colours, so that a
// coarse lattice (the EGA's 64 colours) still gets entries that serve the
// picture; two centres on one lattice colour free one of them for the
// colour served worst.
#include "pcximg/convert/palette_choice.h"

#include <algorithm>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/convert/colour_space.h"
#include "pcximg/convert/flat_colours.h"
#include "pcximg/convert/four_lanes.h"
#include "pcximg/convert/slot_table.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int FINE_BITS = 5;   // of each sRGB component, for palettes of many entries
constexpr int COARSE_BITS = 4; // for palettes of up to COARSE_ENTRIES, which need less detail
constexpr int COARSE_ENTRIES = 16;
constexpr int SMALL_ENTRIES = 4; // palettes this small cost little and need every detail
constexpr int ITERATIONS = 12;
constexpr int MANY_ITERATIONS = 6; // many centres settle sooner, and each round costs most
constexpr int SNAPPED_ITERATIONS = 6;
constexpr int EXHAUSTIVE_LATTICE = 4096; // lattices this small are searched whole in Oklab
constexpr double EXTREME_SHARE = 0.001;  // of the pixels: the least weight of an extreme colour
constexpr float FAR_AWAY = 1e6f;         // the components of padding centres
constexpr int SEARCHED_WHOLE = 16;       // centres up to this many are searched whole
constexpr int SEARCHED_MOVES = 4;        // snapping: moves of a centre that search each bin's nearest
constexpr int EXACT_COLOURS = 16384;     // pictures of at most this many colours get a bin for each
constexpr int FEW_COLOURS = 32;          // but a drawing of no more than these keeps the bins
constexpr int EXACT_SLOT_BITS = 15;      // the hash table of their colours, twice as large
constexpr int EXACT_SLOTS = 1 << EXACT_SLOT_BITS;

struct Bin {
    double weight;
    float linear[3];
    float oklab[3];
};

struct Centre {
    double weight;
    double oklab_sum[3];
    double linear[3]; // mean linear light of the bins served
    float oklab[3];
    Rgb8 snapped;
    float snapped_oklab[3];
};

float squared_distance(const float* a, const float* b) {
    const float d0 = a[0] - b[0];
    const float d1 = a[1] - b[1];
    const float d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

void finish_bin(Bin* bin) {
    for (int c = 0; c < 3; ++c) {
        bin->linear[c] = static_cast<float>(bin->linear[c] / bin->weight);
    }
    linear_to_oklab(bin->linear, bin->oklab);
}

// The picture's own colours, a bin each, when it has at most EXACT_COLOURS
// of them: bins of a few bits a component would merge the steps of a dark
// gradient or of a grey photograph, which then get too few entries. Null
// (with `count` 0) when it has more, or when memory runs out (`count` -1).
Bin* make_exact_bins(const uint8_t* srgb, const float* linear, long pixels, int* count) {
    *count = -1;
    // A slot holds a colour plus one (zero: empty) and its bin's place.
    auto* slots = static_cast<uint32_t*>(heap_alloc_zeroed(EXACT_SLOTS, sizeof(uint32_t)));
    auto* places = static_cast<uint16_t*>(heap_alloc(EXACT_SLOTS * sizeof(uint16_t)));
    auto* bins = static_cast<Bin*>(heap_alloc_zeroed(EXACT_COLOURS, sizeof(Bin)));
    if (slots == nullptr || places == nullptr || bins == nullptr) {
        heap_free(slots);
        heap_free(places);
        heap_free(bins);
        return nullptr;
    }
    int used = 0;
    for (long i = 0; i < pixels; ++i) {
        const uint8_t* p = srgb + 3 * i;
        const uint32_t key = (static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]) + 1;
        uint32_t slot = (key * 2654435761u) >> (32 - EXACT_SLOT_BITS);
        while (slots[slot] != 0 && slots[slot] != key) {
            slot = (slot + 1) & (EXACT_SLOTS - 1);
        }
        if (slots[slot] == 0) {
            if (used == EXACT_COLOURS) {
                used = -1;
                break;
            }
            slots[slot] = key;
            places[slot] = static_cast<uint16_t>(used++);
        }
        Bin& bin = bins[places[slot]];
        bin.weight += 1.0;
        for (int c = 0; c < 3; ++c) {
            bin.linear[c] += linear[3 * i + c];
        }
    }
    heap_free(slots);
    heap_free(places);
    if (used < 0) {
        heap_free(bins);
        *count = 0;
        return nullptr;
    }
    for (int k = 0; k < used; ++k) {
        finish_bin(&bins[k]);
    }
    *count = used;
    return bins;
}

// The non-empty bins in the order of their keys, each with the mean colour
// of its pixels, or with `own_colours` the picture's own colours
// (make_exact_bins). Count through `count`. A small picture's bins are
// summed in a table of the few it reaches (slot_table.h). A drawing
// of a few dozen colours keeps the bins: they merge its black with the near
// blacks of its blended edges, which would otherwise take an entry of their
// own and speckle the black.
Bin* make_bins(const uint8_t* srgb, const float* linear, long pixels, int bits, bool own_colours, int* count) {
    *count = 0;
    Bin* exact = own_colours ? make_exact_bins(srgb, linear, pixels, count) : nullptr;
    if (exact != nullptr && *count > FEW_COLOURS) {
        return exact;
    }
    heap_free(exact);
    if (*count < 0) {
        return nullptr;
    }
    const int bin_count = 1 << (3 * bits);
    SlotTable table{};
    if (!make_slot_table(static_cast<size_t>(bin_count), static_cast<size_t>(pixels), &table)) {
        return nullptr;
    }
    auto* sums = static_cast<Bin*>(heap_alloc_zeroed(table.places, sizeof(Bin)));
    uint32_t* order = nullptr;
    size_t listed = 0;
    if (sums != nullptr) {
        for (long i = 0; i < pixels; ++i) {
            const uint8_t* p = srgb + 3 * i;
            const int key = (p[0] >> (8 - bits)) << (2 * bits) | (p[1] >> (8 - bits)) << bits | (p[2] >> (8 - bits));
            Bin& bin = sums[place_of(&table, static_cast<uint32_t>(key))];
            bin.weight += 1.0;
            for (int c = 0; c < 3; ++c) {
                bin.linear[c] += linear[3 * i + c];
            }
        }
    }
    // A whole table's bins move down within it; the others into bins of their own.
    const int listed_ok = sums != nullptr && places_in_slot_order(&table, &order, &listed);
    Bin* bins = order == nullptr ? sums : static_cast<Bin*>(heap_alloc_zeroed(listed, sizeof(Bin)));
    if (!listed_ok || bins == nullptr) {
        heap_free(sums);
        heap_free(order);
        free_slot_table(&table);
        return nullptr;
    }
    int used = 0;
    for (size_t n = 0; n < listed; ++n) {
        Bin bin = sums[order != nullptr ? order[n] : n];
        if (bin.weight > 0.0) {
            finish_bin(&bin);
            bins[used++] = bin;
        }
    }
    if (order != nullptr) {
        heap_free(sums);
        heap_free(order);
    }
    free_slot_table(&table);
    *count = used;
    return bins;
}

// The centres' Oklab colours (as clustered, or snapped) component by
// component, padded with far ones to a multiple of four, for the search of
// the nearest centre four at a time: each bin asks it once a round. Many
// centres are held in the order of their lightness, and searched outward
// from a colour's lightness no further than the nearest centre so far.
struct CentreLanes {
    int count;
    float component[3][MAX_MODE_ENTRIES];
    int centre_at[MAX_MODE_ENTRIES];
    float least_lightness[MAX_MODE_ENTRIES / 4]; // of each four
    float most_lightness[MAX_MODE_ENTRIES / 4];
};

void make_centre_lanes(const Centre* centres, int count, bool snapped, CentreLanes* lanes) {
    lanes->count = count;
    auto colour = [&](int k) { return snapped ? centres[k].snapped_oklab : centres[k].oklab; };
    for (int k = 0; k < MAX_MODE_ENTRIES; ++k) {
        lanes->centre_at[k] = k;
    }
    if (count > SEARCHED_WHOLE) {
        std::stable_sort(lanes->centre_at, lanes->centre_at + count,
                         [&colour](int a, int b) { return colour(a)[0] < colour(b)[0]; });
    }
    for (int k = 0; k < MAX_MODE_ENTRIES; ++k) {
        for (int c = 0; c < 3; ++c) {
            lanes->component[c][k] = k >= count ? FAR_AWAY : colour(lanes->centre_at[k])[c];
        }
    }
    for (int four = 0; four < MAX_MODE_ENTRIES / 4; ++four) {
        const int last = std::max(0, std::min(4 * four + 3, count - 1));
        lanes->least_lightness[four] = lanes->component[0][std::min(4 * four, last)];
        lanes->most_lightness[four] = lanes->component[0][last];
    }
}

int nearest_centre(const CentreLanes& centres, const float* oklab) {
    const Lanes l = {oklab[0], oklab[0], oklab[0], oklab[0]};
    const Lanes a = {oklab[1], oklab[1], oklab[1], oklab[1]};
    const Lanes b = {oklab[2], oklab[2], oklab[2], oklab[2]};
    Lanes best_distance = {1e30f, 1e30f, 1e30f, 1e30f};
    Lanes best_first = {0.0f, 0.0f, 0.0f, 0.0f};
    auto visit = [&](int first) {
        const Lanes dl = load_lanes(&centres.component[0][first]) - l;
        const Lanes da = load_lanes(&centres.component[1][first]) - a;
        const Lanes db = load_lanes(&centres.component[2][first]) - b;
        const Lanes d = dl * dl + da * da + db * db;
        keep_nearer(d, first, &best_distance, &best_first);
    };
    const int fours = (centres.count + 3) / 4;
    if (centres.count <= SEARCHED_WHOLE) {
        for (int four = 0; four < fours; ++four) {
            visit(4 * four);
        }
    } else {
        const int start =
            static_cast<int>(std::lower_bound(centres.most_lightness, centres.most_lightness + fours - 1, oklab[0]) -
                             centres.most_lightness);
        visit(4 * start);
        int below = start - 1;
        int above = start + 1;
        while (below >= 0 || above < fours) {
            const float nearest_so_far = lanes_min(best_distance);
            const float gap_below = below >= 0 ? oklab[0] - centres.most_lightness[below] : 0.0f;
            if (below >= 0 && gap_below * gap_below <= nearest_so_far) {
                visit(4 * below--);
            } else {
                below = -1;
            }
            const float gap_above = above < fours ? centres.least_lightness[above] - oklab[0] : 0.0f;
            if (above < fours && gap_above * gap_above <= nearest_so_far) {
                visit(4 * above++);
            } else {
                above = fours;
            }
        }
    }
    return centres.centre_at[nearest_place(best_distance, best_first)];
}

// The bin whose weight times squared distance to its nearest centre is largest.
int worst_served_bin(const Bin* bins, int bin_count, const Centre* centres, int count, bool snapped) {
    CentreLanes lanes;
    make_centre_lanes(centres, count, snapped, &lanes);
    int worst = 0;
    double worst_cost = -1.0;
    for (int i = 0; i < bin_count; ++i) {
        const Centre& c = centres[nearest_centre(lanes, bins[i].oklab)];
        const double cost = bins[i].weight * squared_distance(snapped ? c.snapped_oklab : c.oklab, bins[i].oklab);
        if (cost > worst_cost) {
            worst_cost = cost;
            worst = i;
        }
    }
    return worst;
}

// The same, each bin's squared distance to its nearest centre kept in `served`.
int worst_served_of(const Bin* bins, int bin_count, const float* served) {
    int worst = 0;
    double worst_cost = -1.0;
    for (int i = 0; i < bin_count; ++i) {
        const double cost = bins[i].weight * served[i];
        if (cost > worst_cost) {
            worst_cost = cost;
            worst = i;
        }
    }
    return worst;
}

void seed_centre(Centre* centre, const Bin& bin) {
    std::memset(centre, 0, sizeof *centre);
    std::memcpy(centre->oklab, bin.oklab, sizeof centre->oklab);
    for (int c = 0; c < 3; ++c) {
        centre->linear[c] = bin.linear[c];
    }
}

// The first `fixed` centres are set already (the picture's flat colours);
// without them the first centre goes to the heaviest bin. Each next one at
// the bin whose weight times squared distance to its nearest centre is
// largest. `served` keeps each bin's squared distance to its nearest centre
// so far, so that a new centre costs one pass over the bins.
void seed_centres(const Bin* bins, int bin_count, int heaviest, Centre* centres, int fixed, int count, float* served) {
    if (fixed == 0) {
        seed_centre(&centres[0], bins[heaviest]);
        fixed = 1;
    }
    for (int i = 0; i < bin_count; ++i) {
        served[i] = 1e30f;
        for (int k = 0; k < fixed; ++k) {
            served[i] = std::min(served[i], squared_distance(centres[k].oklab, bins[i].oklab));
        }
    }
    for (int k = fixed; k < count; ++k) {
        seed_centre(&centres[k], bins[worst_served_of(bins, bin_count, served)]);
        for (int i = 0; i < bin_count; ++i) {
            const float d = squared_distance(centres[k].oklab, bins[i].oklab);
            served[i] = d < served[i] ? d : served[i];
        }
    }
}

// A centre on a flat colour of the picture, which stays there.
void fix_centre(Centre* centre, Rgb8 colour, const LinearTable& table) {
    std::memset(centre, 0, sizeof *centre);
    const float linear[3] = {table.of[colour.red], table.of[colour.green], table.of[colour.blue]};
    for (int c = 0; c < 3; ++c) {
        centre->linear[c] = linear[c];
    }
    linear_to_oklab(linear, centre->oklab);
    centre->snapped = colour;
    std::memcpy(centre->snapped_oklab, centre->oklab, sizeof centre->oklab);
}

// One assignment of every bin to its nearest centre and the move of each
// centre to the mean of its bins (in Oklab and in linear light); a centre
// that serves no bin, and the first `fixed`, stay where they are.
void lloyd_step(const Bin* bins, int bin_count, Centre* centres, int fixed, int count, bool snapped) {
    for (int k = 0; k < count; ++k) {
        centres[k].weight = 0.0;
        for (int c = 0; c < 3; ++c) {
            centres[k].oklab_sum[c] = 0.0;
        }
    }
    double linear_sums[MAX_MODE_ENTRIES][3] = {};
    CentreLanes lanes;
    make_centre_lanes(centres, count, snapped, &lanes);
    for (int i = 0; i < bin_count; ++i) {
        const int k = nearest_centre(lanes, bins[i].oklab);
        Centre& c = centres[k];
        c.weight += bins[i].weight;
        for (int j = 0; j < 3; ++j) {
            c.oklab_sum[j] += bins[i].weight * bins[i].oklab[j];
            linear_sums[k][j] += bins[i].weight * bins[i].linear[j];
        }
    }
    for (int k = fixed; k < count; ++k) {
        if (centres[k].weight > 0.0) {
            for (int j = 0; j < 3; ++j) {
                centres[k].oklab[j] = static_cast<float>(centres[k].oklab_sum[j] / centres[k].weight);
                centres[k].linear[j] = linear_sums[k][j] / centres[k].weight;
            }
        }
    }
}

struct Lattice {
    int count; // colours in `colours`, or 0 when the lattice is searched per component
    Rgb8* colours;
    float (*oklab)[3];
    uint8_t level_of[256]; // the nearest level of each sRGB value, for the search per component
};

int make_lattice(const ModeColours* rules, const LinearTable& table, Lattice* lattice) {
    for (int v = 0; v < 256; ++v) {
        lattice->level_of[v] = nearest_level(rules, static_cast<uint8_t>(v));
    }
    lattice->count = 0;
    lattice->colours = nullptr;
    lattice->oklab = nullptr;
    const int n = rules->level_count;
    const int total = rules->greys_only ? n : n * n * n;
    if (total > EXHAUSTIVE_LATTICE) {
        return 1;
    }
    lattice->colours = static_cast<Rgb8*>(heap_alloc_zeroed(static_cast<size_t>(total), sizeof(Rgb8)));
    lattice->oklab = static_cast<float(*)[3]>(heap_alloc_zeroed(static_cast<size_t>(total), sizeof(float[3])));
    if (lattice->colours == nullptr || lattice->oklab == nullptr) {
        heap_free(lattice->colours);
        heap_free(lattice->oklab);
        lattice->colours = nullptr;
        lattice->oklab = nullptr;
        return 0;
    }
    for (int i = 0; i < total; ++i) {
        const int r = rules->greys_only ? i : i / (n * n);
        const int g = rules->greys_only ? i : (i / n) % n;
        const int b = rules->greys_only ? i : i % n;
        const Rgb8 colour{rules->levels[r], rules->levels[g], rules->levels[b]};
        const float linear[3] = {table.of[colour.red], table.of[colour.green], table.of[colour.blue]};
        lattice->colours[i] = colour;
        linear_to_oklab(linear, lattice->oklab[i]);
    }
    lattice->count = total;
    return 1;
}

void free_lattice(Lattice* lattice) {
    heap_free(lattice->colours);
    heap_free(lattice->oklab);
}

// What a palette start works with: the picture's bins, the lattice, a centre
// an entry and each bin's distance to the nearest centre.
struct ChoiceScratch {
    LinearTable table;
    Bin* bins;
    int bin_count;
    Lattice lattice;
    Centre* centres;
    float* served;
};

void end_choice(ChoiceScratch* scratch) {
    heap_free(scratch->bins);
    heap_free(scratch->centres);
    heap_free(scratch->served);
    free_lattice(&scratch->lattice);
}

// 1 with everything of `scratch` made (bins of `bits` a component, or the
// picture's own colours: make_bins), or 0 with nothing held.
int start_choice(const uint8_t* srgb, const float* linear, long pixels, const ModeColours* rules, int bits,
                 bool own_colours, ChoiceScratch* scratch) {
    *scratch = ChoiceScratch{};
    make_linear_table(&scratch->table);
    scratch->bins = make_bins(srgb, linear, pixels, bits, own_colours, &scratch->bin_count);
    if (scratch->bins == nullptr) {
        return 0;
    }
    scratch->centres = static_cast<Centre*>(heap_alloc_zeroed(static_cast<size_t>(rules->entries), sizeof(Centre)));
    scratch->served = static_cast<float*>(heap_alloc_zeroed(static_cast<size_t>(scratch->bin_count), sizeof(float)));
    if (scratch->bins == nullptr || scratch->centres == nullptr || scratch->served == nullptr ||
        !make_lattice(rules, scratch->table, &scratch->lattice)) {
        end_choice(scratch);
        return 0;
    }
    return 1;
}

// The first `count` centres' snapped colours as the palette; the scratch is ended.
void finish_choice(ChoiceScratch* scratch, int count, ShownPalette* out) {
    out->entries = count;
    for (int k = 0; k < count; ++k) {
        out->colours[k] = scratch->centres[k].snapped;
    }
    end_choice(scratch);
}

void snap(Centre* centre, const Lattice& lattice, const LinearTable& table) {
    if (lattice.count > 0) {
        int best = 0;
        float best_distance = 1e30f;
        for (int i = 0; i < lattice.count; ++i) {
            const float d = squared_distance(lattice.oklab[i], centre->oklab);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        centre->snapped = lattice.colours[best];
        std::memcpy(centre->snapped_oklab, lattice.oklab[best], sizeof centre->snapped_oklab);
        return;
    }
    centre->snapped = Rgb8{lattice.level_of[linear_to_srgb(static_cast<float>(centre->linear[0]))],
                           lattice.level_of[linear_to_srgb(static_cast<float>(centre->linear[1]))],
                           lattice.level_of[linear_to_srgb(static_cast<float>(centre->linear[2]))]};
    const float linear[3] = {table.of[centre->snapped.red], table.of[centre->snapped.green],
                             table.of[centre->snapped.blue]};
    linear_to_oklab(linear, centre->snapped_oklab);
}

// Snaps every centre; a centre that lands on a colour another centre holds
// moves to the bin served worst by the centres before it. 1 when any centre
// moved that way. The first few moves search for each bin's nearest centre;
// after them `served` keeps each bin's squared distance to the nearest of
// the centres before, brought up to date as far as a move needs: a picture
// of many colours close together (a dark gradient) moves most of its
// centres, which would cost bins x entries each.
bool snap_all(Centre* centres, int count, const Bin* bins, int bin_count, const Lattice& lattice,
              const LinearTable& table, float* served) {
    int moves = 0;
    int counted = 0; // the centres `served` has taken in
    for (int k = 0; k < count; ++k) {
        snap(&centres[k], lattice, table);
        bool taken = false;
        for (int j = 0; j < k && !taken; ++j) {
            taken = same_colour(centres[j].snapped, centres[k].snapped);
        }
        if (!taken) {
            continue;
        }
        int worst = 0;
        if (moves < SEARCHED_MOVES) {
            worst = worst_served_bin(bins, bin_count, centres, k, true);
        } else {
            if (counted == 0) {
                std::fill(served, served + bin_count, 1e30f);
            }
            for (; counted < k; ++counted) {
                for (int i = 0; i < bin_count; ++i) {
                    served[i] = std::min(served[i], squared_distance(centres[counted].snapped_oklab, bins[i].oklab));
                }
            }
            worst = worst_served_of(bins, bin_count, served);
        }
        seed_centre(&centres[k], bins[worst]);
        snap(&centres[k], lattice, table);
        ++moves;
    }
    return moves > 0;
}

// Drops centres that still share a lattice colour; the number left.
int without_repeats(Centre* centres, int count) {
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        bool repeated = false;
        for (int j = 0; j < kept && !repeated; ++j) {
            repeated = same_colour(centres[j].snapped, centres[k].snapped);
        }
        if (!repeated) {
            centres[kept++] = centres[k];
        }
    }
    return kept;
}

float squared_linear_distance(const float* a, const double* b) {
    float sum = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float d = a[c] - static_cast<float>(b[c]);
        sum += d * d;
    }
    return sum;
}

// The levels just below and just above a linear-light component.
void levels_around(const ModeColours* rules, const LinearTable& table, float linear, uint8_t* below, uint8_t* above) {
    *below = rules->levels[0];
    *above = rules->levels[rules->level_count - 1];
    for (int i = 0; i < rules->level_count; ++i) {
        const uint8_t level = rules->levels[i];
        if (table.of[level] <= linear) {
            *below = level;
        }
        if (table.of[level] >= linear && table.of[level] < table.of[*above]) {
            *above = level;
        }
    }
}

// Adds the corners of the lattice's cell around a bin's colour, nearest
// first, that the palette lacks: a dither of them shows any colour inside.
int add_corners(const Bin& bin, Centre* centres, int count, int entries, const ModeColours* rules,
                const LinearTable& table) {
    uint8_t below[3];
    uint8_t above[3];
    for (int c = 0; c < 3; ++c) {
        levels_around(rules, table, bin.linear[c], &below[c], &above[c]);
    }
    const int corners = rules->greys_only ? 2 : 8;
    bool added[8] = {};
    for (int round = 0; round < corners && count < entries; ++round) {
        int nearest = -1;
        float nearest_distance = 0.0f;
        Rgb8 colour{};
        for (int corner = 0; corner < corners; ++corner) {
            const Rgb8 candidate =
                rules->greys_only
                    ? Rgb8{corner ? above[0] : below[0], corner ? above[0] : below[0], corner ? above[0] : below[0]}
                    : Rgb8{(corner & 4) ? above[0] : below[0], (corner & 2) ? above[1] : below[1],
                           (corner & 1) ? above[2] : below[2]};
            const float linear[3] = {table.of[candidate.red], table.of[candidate.green], table.of[candidate.blue]};
            const float d = squared_distance(linear, bin.linear);
            if (!added[corner] && (nearest < 0 || d < nearest_distance)) {
                nearest = corner;
                nearest_distance = d;
                colour = candidate;
            }
        }
        added[nearest] = true;
        bool present = false;
        for (int k = 0; k < count && !present; ++k) {
            present = same_colour(centres[k].snapped, colour);
        }
        if (!present) {
            Centre corner{};
            corner.snapped = colour;
            corner.linear[0] = table.of[colour.red];
            corner.linear[1] = table.of[colour.green];
            corner.linear[2] = table.of[colour.blue];
            const float linear[3] = {static_cast<float>(corner.linear[0]), static_cast<float>(corner.linear[1]),
                                     static_cast<float>(corner.linear[2])};
            linear_to_oklab(linear, corner.oklab);
            std::memcpy(corner.snapped_oklab, corner.oklab, sizeof corner.oklab);
            centres[count++] = corner;
        }
    }
    return count;
}

// Fills spare entries with partners: for the bins whose snapped colour misses
// them most (weight times squared distance), the lattice colour on the other
// side of the bin, so that a dither of the two shows the bin's colour.
int add_partners(const Bin* bins, int bin_count, Centre* centres, int count, int entries, const ModeColours* rules,
                 const Lattice& lattice, const LinearTable& table, bool* tried) {
    std::memset(tried, 0, static_cast<size_t>(bin_count) * sizeof(bool));
    for (int k = 0; k < count; ++k) {
        for (int c = 0; c < 3; ++c) {
            const uint8_t* component = &centres[k].snapped.red;
            centres[k].linear[c] = table.of[component[c]];
        }
    }
    while (count < entries) {
        int worst = -1;
        int worst_centre = 0;
        float worst_cost = 0.0f;
        CentreLanes lanes;
        make_centre_lanes(centres, count, true, &lanes);
        for (int i = 0; i < bin_count; ++i) {
            if (tried[i]) {
                continue;
            }
            const int k = nearest_centre(lanes, bins[i].oklab);
            const float cost =
                static_cast<float>(bins[i].weight) * squared_linear_distance(bins[i].linear, centres[k].linear);
            if (cost > worst_cost) {
                worst_cost = cost;
                worst = i;
                worst_centre = k;
            }
        }
        if (worst < 0) {
            break;
        }
        tried[worst] = true;
        Centre partner{};
        for (int c = 0; c < 3; ++c) {
            const double far = 2.0 * bins[worst].linear[c] - centres[worst_centre].linear[c];
            partner.linear[c] = far < 0.0 ? 0.0 : far > 1.0 ? 1.0 : far;
        }
        const float partner_linear[3] = {static_cast<float>(partner.linear[0]), static_cast<float>(partner.linear[1]),
                                         static_cast<float>(partner.linear[2])};
        linear_to_oklab(partner_linear, partner.oklab);
        snap(&partner, lattice, table);
        bool present = false;
        for (int k = 0; k < count && !present; ++k) {
            present = same_colour(centres[k].snapped, partner.snapped);
        }
        if (!present) {
            for (int c = 0; c < 3; ++c) {
                const uint8_t* component = &partner.snapped.red;
                partner.linear[c] = table.of[component[c]];
            }
            centres[count++] = partner;
        }
        if (bin_count <= entries) {
            count = add_corners(bins[worst], centres, count, entries, rules, table);
        }
    }
    return count;
}

} // namespace

uint8_t nearest_level(const ModeColours* rules, uint8_t component) {
    int best = 0;
    for (int i = 1; i < rules->level_count; ++i) {
        const int d = rules->levels[i] - component;
        const int best_d = rules->levels[best] - component;
        if (d * d < best_d * best_d) {
            best = i;
        }
    }
    return rules->levels[best];
}

int choose_lattice_palette(const uint8_t* srgb, const float* linear, long pixels, const ModeColours* rules,
                           const HeldColours* held, int with_partners, ShownPalette* out) {
    ChoiceScratch scratch;
    const int bits = rules->entries > SMALL_ENTRIES && rules->entries <= COARSE_ENTRIES ? COARSE_BITS : FINE_BITS;
    // A palette of a few entries mixes everything from its extremes; bins
    // found them better than single colours did (measured, modes 15 and 17).
    if (!start_choice(srgb, linear, pixels, rules, bits, rules->entries > SMALL_ENTRIES, &scratch)) {
        return 0;
    }
    const LinearTable& table = scratch.table;
    Bin* bins = scratch.bins;
    const int bin_count = scratch.bin_count;
    const Lattice& lattice = scratch.lattice;
    Centre* centres = scratch.centres;
    float* served = scratch.served;
    const int lattice_colours = lattice.count > 0 ? lattice.count : rules->entries;
    int count = rules->entries < bin_count ? rules->entries : bin_count;
    if (count > lattice_colours) {
        count = lattice_colours;
    }
    const int fixed = held == nullptr ? 0 : std::min(held->count, rules->entries);
    count = std::max(count, fixed);
    for (int k = 0; k < fixed; ++k) {
        fix_centre(&centres[k], held->colours[k], table);
    }
    int heaviest = 0;
    for (int i = 1; i < bin_count; ++i) {
        if (bins[i].weight > bins[heaviest].weight) {
            heaviest = i;
        }
    }
    seed_centres(bins, bin_count, heaviest, centres, fixed, count, served);
    const int iterations = count > COARSE_ENTRIES ? MANY_ITERATIONS : ITERATIONS;
    for (int i = 0; i < iterations && count < bin_count; ++i) {
        lloyd_step(bins, bin_count, centres, fixed, count, false);
    }
    snap_all(centres, count, bins, bin_count, lattice, table, served);
    for (int i = 0; i < SNAPPED_ITERATIONS; ++i) {
        lloyd_step(bins, bin_count, centres, fixed, count, true);
        const bool moved = snap_all(centres, count, bins, bin_count, lattice, table, served);
        if (!moved && i > 0) {
            break;
        }
    }
    count = without_repeats(centres, count);
    auto* tried =
        with_partners ? static_cast<bool*>(heap_alloc_zeroed(static_cast<size_t>(bin_count), sizeof(bool))) : nullptr;
    if (tried != nullptr) {
        count = add_partners(bins, bin_count, centres, count, rules->entries, rules, lattice, table, tried);
        heap_free(tried);
    }
    finish_choice(&scratch, count, out);
    return 1;
}

int choose_extreme_palette(const uint8_t* srgb, const float* linear, long pixels, const ModeColours* rules,
                           ShownPalette* out) {
    ChoiceScratch scratch;
    // Bins, which gather a share of the pixels that a photograph's single
    // colours do not reach.
    if (!start_choice(srgb, linear, pixels, rules, FINE_BITS, false, &scratch)) {
        return 0;
    }
    const LinearTable& table = scratch.table;
    const Bin* bins = scratch.bins;
    const int bin_count = scratch.bin_count;
    const Lattice& lattice = scratch.lattice;
    Centre* centres = scratch.centres;
    float* served = scratch.served;
    // Bins of a stray pixel or two are no extreme of the picture.
    const double least = static_cast<double>(pixels) * EXTREME_SHARE;
    int darkest = -1;
    for (int i = 0; i < bin_count; ++i) {
        if (bins[i].weight >= least && (darkest < 0 || bins[i].oklab[0] < bins[darkest].oklab[0])) {
            darkest = i;
        }
    }
    int count = 0;
    for (int i = 0; i < bin_count; ++i) {
        served[i] = bins[i].weight >= least ? 1e30f : -1.0f;
    }
    for (int next = darkest; next >= 0 && count < rules->entries; ++count) {
        seed_centre(&centres[count], bins[next]);
        snap(&centres[count], lattice, table);
        next = -1;
        for (int i = 0; i < bin_count; ++i) {
            const float d = squared_distance(centres[count].oklab, bins[i].oklab);
            served[i] = served[i] < 0.0f ? served[i] : d < served[i] ? d : served[i];
            if (served[i] > 0.0f && (next < 0 || served[i] > served[next])) {
                next = i;
            }
        }
    }
    count = without_repeats(centres, count);
    finish_choice(&scratch, count, out);
    return count > 0;
}

Rgb8 nearest_lattice_colour(const ModeColours* rules, const float* linear) {
    if (rules->level_count * rules->level_count * rules->level_count > EXHAUSTIVE_LATTICE && !rules->greys_only) {
        // The lattice is searched per component, as snap does.
        return Rgb8{nearest_level(rules, linear_to_srgb(linear[0])), nearest_level(rules, linear_to_srgb(linear[1])),
                    nearest_level(rules, linear_to_srgb(linear[2]))};
    }
    LinearTable table;
    make_linear_table(&table);
    Lattice lattice;
    Centre centre{};
    for (int c = 0; c < 3; ++c) {
        centre.linear[c] = linear[c];
    }
    linear_to_oklab(linear, centre.oklab);
    if (!make_lattice(rules, table, &lattice)) {
        lattice.count = 0;
    }
    snap(&centre, lattice, table);
    free_lattice(&lattice);
    return centre.snapped;
}

} // namespace pcximg
