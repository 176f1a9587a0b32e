// The tables a small picture keeps of the few slots it reaches (the
// dither's cells and plans, the palette choice's bins) in place of whole
// ones: each slot keeps one place of its own, and a small picture is
// dithered exactly as when the same rows open a picture large enough for
// the whole tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dos/dos_heap.h"
#include "pcximg/convert/dither.h"
#include "pcximg/convert/slot_table.h"

using namespace pcximg;

namespace {

// A repeatable spread of values in [0, 1).
struct Noise {
    uint32_t state;
};

float next_value(Noise* noise) {
    noise->state = noise->state * 1664525u + 1013904223u;
    return static_cast<float>(noise->state >> 8) / static_cast<float>(1u << 24);
}

TEST(SlotTable, EverySlotReachedKeepsOnePlaceOfItsOwnAndTheyListInSlotOrder) {
    constexpr size_t SLOTS = 1u << 18;
    constexpr uint32_t REACHED = 1000;
    SlotTable table{};
    ASSERT_EQ(make_slot_table(SLOTS, REACHED, &table), 1);
    ASSERT_NE(table.reached, nullptr) << "a few slots of many are not held whole";
    EXPECT_LT(table.places, SLOTS / 8);
    // Slots in a scattered order, some of them many times; neighbouring
    // slots and slots a power of two apart meet in the hash.
    std::vector<size_t> place_of_slot(SLOTS, SIZE_MAX);
    std::vector<bool> place_taken(table.places, false);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < REACHED; ++i) {
            const uint32_t slot = i % 2 == 0 ? (i * 4099u) % SLOTS : (i << 8) % SLOTS;
            const size_t place = place_of(&table, slot);
            ASSERT_LT(place, table.places);
            if (place_of_slot[slot] == SIZE_MAX) {
                EXPECT_FALSE(place_taken[place]) << "slot " << slot << " was given another slot's place";
                place_taken[place] = true;
                place_of_slot[slot] = place;
            }
            EXPECT_EQ(place, place_of_slot[slot]) << "slot " << slot << " moved";
        }
    }
    uint32_t* order = nullptr;
    size_t count = 0;
    ASSERT_EQ(places_in_slot_order(&table, &order, &count), 1);
    ASSERT_NE(order, nullptr);
    std::vector<size_t> expected;
    for (size_t slot = 0; slot < SLOTS; ++slot) {
        if (place_of_slot[slot] != SIZE_MAX) {
            expected.push_back(place_of_slot[slot]);
        }
    }
    EXPECT_EQ(std::vector<size_t>(order, order + count), expected);
    dos::heap_free(order);
    free_slot_table(&table);
}

TEST(SlotTable, ManySlotsReachedHoldTheTableWhole) {
    SlotTable table{};
    ASSERT_EQ(make_slot_table(1u << 15, 1u << 13, &table), 1);
    EXPECT_EQ(table.reached, nullptr);
    EXPECT_EQ(table.places, 1u << 15);
    EXPECT_EQ(place_of(&table, 12345), 12345u);
    uint32_t* order = nullptr;
    size_t count = 0;
    ASSERT_EQ(places_in_slot_order(&table, &order, &count), 1);
    EXPECT_EQ(order, nullptr);
    EXPECT_EQ(count, 1u << 15);
    free_slot_table(&table);
}

struct DitherCase {
    const char* title;
    DitherMethod method;
    DiffusionStyle style;
    int entries;
};

// Palettes of more than four entries, which the dithers search through
// their tables; of more than 16 also outward along the greys.
const DitherCase CASES[] = {
    {"diffusion_linear", DitherMethod::DIFFUSION, DIFFUSE_LINEAR, 16},
    {"diffusion_roots_limited", DitherMethod::DIFFUSION, DIFFUSE_ROOTS_LIMITED, 64},
    {"diffusion_roots", DitherMethod::DIFFUSION, DIFFUSE_ROOTS, 16},
    {"diffusion_nearest", DitherMethod::DIFFUSION, DIFFUSE_NEAREST, 64},
    {"diffusion_pattern", DitherMethod::DIFFUSION, DIFFUSE_PATTERN, 16},
    {"ordered", DitherMethod::ORDERED, DIFFUSE_LINEAR, 64},
    {"nearest_alone", DitherMethod::NONE, DIFFUSE_ROOTS_LIMITED, 16},
};

class SmallPictureDither : public testing::TestWithParam<DitherCase> {};

// A dither passes nothing up the picture and keeps, per cell or plan, what
// the first pixel to reach it found: rows that open a larger picture come
// out as they do alone.
TEST_P(SmallPictureDither, ComesOutAsTheSameRowsOfALargePicture) {
    const DitherCase& c = GetParam();
    constexpr int WIDTH = 64;
    constexpr int SMALL_HEIGHT = 8;   // 512 pixels: tables of the few slots they reach
    constexpr int LARGE_HEIGHT = 400; // 25 600: whole tables
    Noise noise{12345};
    std::vector<uint8_t> rgb(static_cast<size_t>(3 * c.entries));
    for (uint8_t& component : rgb) {
        component = static_cast<uint8_t>(next_value(&noise) * 256.0f);
    }
    DitherPalette palette;
    make_dither_palette(rgb.data(), c.entries, c.style, &palette);
    // Smooth rows with noise, so that neighbours share cells and plans now and then.
    std::vector<float> linear(static_cast<size_t>(3 * WIDTH * LARGE_HEIGHT));
    for (size_t i = 0; i < linear.size(); ++i) {
        linear[i] = 0.5f * next_value(&noise) + 0.5f * static_cast<float>(i % (3 * WIDTH)) / (3.0f * WIDTH);
    }
    std::vector<uint8_t> small(static_cast<size_t>(WIDTH * SMALL_HEIGHT));
    std::vector<uint8_t> large(static_cast<size_t>(WIDTH * LARGE_HEIGHT));
    ASSERT_EQ(dither_picture(linear.data(), WIDTH, SMALL_HEIGHT, &palette, c.method, small.data(), nullptr), 1);
    ASSERT_EQ(dither_picture(linear.data(), WIDTH, LARGE_HEIGHT, &palette, c.method, large.data(), nullptr), 1);
    EXPECT_EQ(small, std::vector<uint8_t>(large.begin(), large.begin() + WIDTH * SMALL_HEIGHT));
}

INSTANTIATE_TEST_SUITE_P(Methods, SmallPictureDither, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<DitherCase>& info) { return info.param.title; });

} // namespace
