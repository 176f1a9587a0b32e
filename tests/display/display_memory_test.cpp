// display_image_memory against display_image: the same screen, result and
// status for the same bytes, whole or damaged, in each mode; and every
// failure made in turn, which reports its reason and leaks nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "monitor/render.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/video_modes.h"
#include "tests/display/display_fixture.h"
#include "tests/support/kit_samples.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

struct Outcome {
    int result = 0;
    Status status = Status::OK;
    std::unique_ptr<ScreenPicture> screen = std::make_unique<ScreenPicture>();
};

// What one call shows on a freshly powered-on adapter in `mode`.
template <class Show>
Outcome shown_by(DisplayTest* test, CardKind adapter, int16_t mode, Show show) {
    test->power_on(adapter);
    EXPECT_NE(set_display_mode(mode), 0);
    Outcome outcome;
    outcome.result = show(&outcome.status);
    EXPECT_EQ(render_screen(outcome.screen.get()), 1);
    return outcome;
}

void expect_same(const Outcome& from_file, const Outcome& from_memory) {
    EXPECT_EQ(from_memory.result, from_file.result);
    EXPECT_EQ(from_memory.status, from_file.status);
    const ScreenPicture& a = *from_file.screen;
    const ScreenPicture& b = *from_memory.screen;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const size_t size = static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3;
    EXPECT_EQ(std::memcmp(a.rgb, b.rgb, size), 0) << "the screens differ";
}

// Whole files and damaged ones: the kit's samples on the adapters that have
// their modes, each also cut short and with its header spoiled.
struct Input {
    std::string name;
    Bytes bytes;
    int16_t mode;
};

std::vector<Input> inputs_of(const std::string& folder) {
    std::vector<Input> inputs;
    for (const KitSample& sample : make_kit_samples(folder)) {
        const Bytes whole = read_bytes(folder + "/" + sample.name);
        const auto mode = static_cast<int16_t>(sample.mode);
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
        Bytes spoiled = whole;
        spoiled[0] = 0;
        inputs.push_back({sample.name, whole, mode});
        inputs.push_back({sample.name + " cut in half", cut, mode});
        inputs.push_back({sample.name + " with no header", spoiled, mode});
        inputs.push_back({sample.name + " in a mode with no handler", whole, 20});
    }
    return inputs;
}

CardKind adapter_for(int16_t mode) { return mode == HERCULES_MODE ? CARD_HERCULES : CARD_VGA; }

using DisplayMemory = DisplayTest;

TEST_F(DisplayMemory, ShowsWhatTheFileShows) {
    const std::vector<Input> inputs = inputs_of(dir.path);
    ASSERT_FALSE(inputs.empty());
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string path = put("in.pcx", input.bytes);
        const CardKind adapter = adapter_for(input.mode);
        const int16_t mode = input.mode == 20 ? 19 : input.mode;
        const int16_t asked = input.mode;
        const Outcome from_file = shown_by(
            this, adapter, mode, [&](Status* status) { return display_image(path.c_str(), asked, 0, status); });
        const Outcome from_memory = shown_by(this, adapter, mode, [&](Status* status) {
            return display_image_memory(input.bytes.data(), input.bytes.size(), asked, 0, status);
        });
        expect_same(from_file, from_memory);
    }
}

// Every allocation failing in turn fails both calls alike; the record's
// (the first) is out of memory, not a file that cannot be opened.
TEST_F(DisplayMemory, EachAllocationFailingGivesWhatTheFileGives) {
    PcxHeader header = make_header(5, 8, 1, 16, 2, 16);
    const Bytes trailer(PCX_TRAILER_PALETTE_SIZE, 0x21);
    const Bytes bytes = make_pcx(header, {Bytes(16, 3), Bytes(16, 4)}, &trailer);
    const std::string path = put("f.pcx", bytes);
    for (long long call = 1;; ++call) {
        SCOPED_TRACE(testing::Message() << "allocation " << call);
        bool fired = false;
        const auto failing = [&](Status* status, auto show) {
            fault_arm(FAULT_HEAP_ALLOC, call);
            const int result = show(status);
            fired = fault_fired(FAULT_HEAP_ALLOC) != 0;
            fault_reset();
            return result;
        };
        const Outcome from_file = shown_by(this, CARD_VGA, 19, [&](Status* status) {
            return failing(status, [&](Status* why) { return display_image(path.c_str(), 19, 0, why); });
        });
        const Outcome from_memory = shown_by(this, CARD_VGA, 19, [&](Status* status) {
            return failing(status,
                           [&](Status* why) { return display_image_memory(bytes.data(), bytes.size(), 19, 0, why); });
        });
        expect_same(from_file, from_memory);
        EXPECT_EQ(heap_blocks_in_use(), heap_before);
        if (!fired) {
            EXPECT_EQ(from_memory.result, 1);
            break;
        }
        EXPECT_EQ(from_memory.result, 0);
        // The palette call's own scratch block fails as the palette.
        EXPECT_TRUE(from_memory.status == Status::NO_MEMORY || from_memory.status == Status::PALETTE_FAILED);
        if (call == 1) {
            EXPECT_EQ(from_memory.status, Status::NO_MEMORY) << "the record's allocation";
        }
        ASSERT_LT(call, 100);
    }
}

} // namespace
