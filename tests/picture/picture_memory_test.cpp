// Pictures loaded from and saved into memory: the same pictures, reports and
// bytes as the file calls give for the same bytes, whole, damaged or cut
// short, PCX or DCX; every allocation failed in turn leaks nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/picture/picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/picture_fixtures.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Builds small PCX and DCX images by hand and checks that the in-memory calls agree with the file
// calls on them. layout_file and dcx_file make the bytes, table_of_files adds cut and damaged
// variants, and expect_loads_alike writes each to a scratch file, loads it both ways and compares
// reports, pictures and page counts. The save tests go the other way, from a loaded picture to
// bytes. The fixture compares heap block counts around a test, so a picture or buffer obtained
// here has to be freed before the test ends.
constexpr int WIDTH = 13;
constexpr int HEIGHT = 5;

// Rounds a line of one plane up to whole bytes, then up to an even count. 13 pixels take 2 bytes
// at 1 bit, and 13 bytes padded to 14 at 8 bits.
int plane_bytes(int bits) { return ((WIDTH * bits + 7) / 8 + 1) & ~1; }

Bytes layout_file(HandLayout layout, const Bytes* trailer = nullptr) {
    const PcxHeader header = make_header(5, layout.bits, layout.planes, WIDTH, HEIGHT, plane_bytes(layout.bits));
    return hand_file(header, hand_lines(layout, WIDTH, HEIGHT, plane_bytes(layout.bits)), trailer);
}

// Stores the low byte first whatever the host's byte order, so 16 becomes the bytes 16, 0, 0, 0.
void append_word(Bytes* bytes, uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
        bytes->push_back(static_cast<uint8_t>(word >> (8 * byte)));
    }
}

// Two pages, the first with its trailer just before the second.
Bytes dcx_file() {
    const Bytes trailer = test_trailer();
    const Bytes first = layout_file({8, 1}, &trailer);
    const Bytes second = layout_file({1, 4});
    Bytes file;
    // Four words of 4 bytes make the 16 bytes before the first page: the magic, the two page
    // offsets and a 0 that ends the list. Another page would need another word and move both
    // offsets by 4.
    for (const uint32_t word : {DCX_MAGIC, 16u, static_cast<uint32_t>(16 + first.size()), 0u}) {
        append_word(&file, word);
    }
    file.insert(file.end(), first.begin(), first.end());
    file.insert(file.end(), second.begin(), second.end());
    return file;
}

struct Named {
    std::string name;
    Bytes bytes;
};

// Whole files of several layouts, then each cut short at many points and
// with bytes of its header, lines and trailer damaged.
std::vector<Named> table_of_files() {
    const Bytes trailer = test_trailer();
    std::vector<Named> whole = {
        {"1x4", layout_file({1, 4})},
        {"2x1", layout_file({2, 1})},
        {"8x1 trailer", layout_file({8, 1}, &trailer)},
        {"8x3", layout_file({8, 3})},
        {"8x4", layout_file({8, 4})},
        {"dcx", dcx_file()},
        {"empty", {}},
    };
    std::vector<Named> files = whole;
    // Walks whole and appends to files, since growing the vector being walked would invalidate the
    // iterators and the reference.
    for (const Named& file : whole) {
        const size_t size = file.bytes.size();
        // Sizes are unsigned, so size - 768 wraps to a huge number in a shorter file and the check
        // below drops it; the empty file yields no variant. Where a trailer ends the file, size -
        // 768 keeps its marker byte and loses the 768 palette bytes.
        for (size_t cut : {size_t{1}, size_t{127}, size_t{128}, size_t{140}, size / 2, size - 768, size - 1}) {
            if (cut < size) {
                files.push_back({file.name + " cut at " + std::to_string(cut),
                                 Bytes(file.bytes.begin(), file.bytes.begin() + static_cast<long>(cut))});
            }
        }
        // In a plain PCX file 3 holds the bits per pixel and 65 the planes, 129 lies just past the
        // 128-byte header, and size - 769 is the trailer's marker if there is one. In the DCX file
        // 0 and 3 fall in the magic instead.
        for (size_t at : {size_t{0}, size_t{3}, size_t{65}, size_t{129}, size - 769}) {
            if (at < size) {
                Named damaged{file.name + " damaged at " + std::to_string(at), file.bytes};
                // A nonzero mask changes the byte whatever it held: a bits field of 8 becomes
                // 0xCD.
                damaged.bytes[at] ^= 0xC5;
                files.push_back(damaged);
            }
        }
    }
    return files;
}

void expect_same_picture(const Picture* from_memory, const Picture* from_file) {
    // A fatal failure here leaves only this helper, so the caller still frees both pictures. Past
    // this check the pointers are both null or both set, so testing one is enough.
    ASSERT_EQ(from_memory == nullptr, from_file == nullptr);
    if (from_file == nullptr) {
        return;
    }
    EXPECT_EQ(from_memory->width, from_file->width);
    EXPECT_EQ(from_memory->height, from_file->height);
    EXPECT_EQ(from_memory->format, from_file->format);
    EXPECT_EQ(from_memory->palette_size, from_file->palette_size);
    EXPECT_EQ(0, std::memcmp(from_memory->palette, from_file->palette, sizeof from_file->palette));
    EXPECT_EQ(picture_bytes(from_memory), picture_bytes(from_file));
}

void expect_same_report(const LoadReport& memory, const LoadReport& file) {
    EXPECT_EQ(memory.problem, file.problem);
    EXPECT_EQ(memory.width, file.width);
    EXPECT_EQ(memory.height, file.height);
    EXPECT_EQ(memory.leniency, file.leniency);
    EXPECT_EQ(memory.version, file.version);
    EXPECT_EQ(memory.encoding, file.encoding);
    EXPECT_EQ(memory.bits_per_pixel, file.bits_per_pixel);
    EXPECT_EQ(memory.planes, file.planes);
}

struct PictureMemory : testing::Test {
    ScratchDir scratch;
    long long blocks_before = heap_blocks_in_use();
    void TearDown() override {
        fault_reset();
        EXPECT_EQ(heap_blocks_in_use(), blocks_before) << "a block was not freed";
    }

    // Loads `bytes` both ways, as a PCX file and as DCX pages, with a budget
    // that passes and one that refuses, and compares everything.
    void expect_loads_alike(const Bytes& bytes) {
        const std::string path = scratch.file("in.pcx");
        write_bytes(path, bytes);
        // The two-page DCX sample has pages 0 and 1, so 2 lies past its end; -1 is what the other
        // loads here pass for a plain PCX file.
        for (int32_t page : {-1, 0, 1, 2}) {
            // The last budget is 13 * 5 - 1 = 64, one below the number of pixels in a hand-made
            // picture.
            for (int64_t budget : {INT64_MAX, int64_t{0}, int64_t{WIDTH * HEIGHT - 1}}) {
                SCOPED_TRACE("page " + std::to_string(page) + ", budget " + std::to_string(budget));
                // Both reports start zeroed, so a field that neither load sets compares equal,
                // whatever the stack held.
                LoadReport from_file{};
                LoadReport from_memory{};
                Picture* file_picture = picture_load_within(path.c_str(), page, budget, &from_file);
                Picture* memory_picture = picture_load_memory(bytes.data(), bytes.size(), page, budget, &from_memory);
                expect_same_report(from_memory, from_file);
                expect_same_picture(memory_picture, file_picture);
                picture_free(file_picture);
                picture_free(memory_picture);
            }
        }
        int32_t file_pages = -1;
        int32_t memory_pages = -1;
        EXPECT_EQ(dcx_page_count_memory(bytes.data(), bytes.size(), &memory_pages),
                  dcx_page_count(path.c_str(), &file_pages));
        EXPECT_EQ(memory_pages, file_pages);
    }
};

TEST_F(PictureMemory, LoadsAsTheFileCallsDoWholeDamagedOrCutShort) {
    for (const Named& file : table_of_files()) {
        SCOPED_TRACE(file.name);
        expect_loads_alike(file.bytes);
    }
}

TEST_F(PictureMemory, LoadsTheKitsSamplesAsTheFileCallsDo) {
    for (const KitSample& sample : make_kit_samples(scratch.path)) {
        SCOPED_TRACE(sample.name);
        const Bytes bytes = read_bytes(scratch.file(sample.name));
        expect_loads_alike(bytes);
    }
}

// A loaded picture of the layout, to be saved again.
Picture* picture_of(HandLayout layout) {
    const Bytes trailer = test_trailer();
    // Only the 8-bit single-plane layout gets the trailer. The bytes are gone when this returns,
    // so callers rely on the picture not pointing into them; they also have to free it.
    const Bytes bytes = layout_file(layout, layout.bits == 8 && layout.planes == 1 ? &trailer : nullptr);
    LoadReport report{};
    return picture_load_memory(bytes.data(), bytes.size(), -1, INT64_MAX, &report);
}

TEST_F(PictureMemory, SavesTheBytesTheFileSaveWrites) {
    const HandLayout layouts[] = {{1, 1}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 4}};
    for (const HandLayout layout : layouts) {
        SCOPED_TRACE(std::to_string(layout.bits) + "x" + std::to_string(layout.planes));
        Picture* picture = picture_of(layout);
        ASSERT_NE(picture, nullptr);
        // Zeroed first, so no header palette is asked for. The same layout goes to both saves,
        // without which their bytes could not be expected to match.
        PcxWriteLayout how{};
        how.bits_per_pixel = static_cast<uint8_t>(layout.bits);
        how.planes = static_cast<uint8_t>(layout.planes);
        how.write_trailer = 1;
        const std::string path = scratch.file("out.pcx");
        ASSERT_EQ(picture_save_pcx(picture, &how, path.c_str()), 1);
        uint8_t* bytes = nullptr;
        size_t size = 0;
        ASSERT_EQ(picture_save_memory(picture, &how, &bytes, &size), 1);
        EXPECT_EQ(Bytes(bytes, bytes + size), read_bytes(path));
        heap_free(bytes);
        picture_free(picture);
    }
}

TEST_F(PictureMemory, AnUnusableLayoutSavesNothing) {
    Picture* rgb = picture_of({8, 3});
    ASSERT_NE(rgb, nullptr);
    const PcxWriteLayout four_bits{4, 1, 0, {}, 0};
    uint8_t* bytes = nullptr;
    // Starts at a value other than 0, so that a refused save storing a size of 0 would be noticed.
    size_t size = 3;
    EXPECT_EQ(picture_save_memory(rgb, &four_bits, &bytes, &size), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 3u);
    picture_free(rgb);
}

// Each allocation of a load or a save from memory failed in turn: the call
// fails (the load saying so), and nothing stays allocated.
TEST_F(PictureMemory, EveryAllocationFailingInTurnLeaksNothing) {
    const Bytes trailer = test_trailer();
    const Bytes file = layout_file({8, 1}, &trailer);
    Picture* picture = picture_of({8, 1});
    ASSERT_NE(picture, nullptr);
    const PcxWriteLayout how{8, 1, 0, {}, 1};
    // The picture made above stays allocated through both loops, so they compare with this count
    // and not with the fixture's.
    const long long held = heap_blocks_in_use();
    // Has no upper bound: if a load makes k allocations, rounds 1 to k fail one each, and round k
    // + 1 finds nothing to fail, succeeds and ends the loop.
    for (long long n = 1;; ++n) {
        SCOPED_TRACE(n);
        fault_reset();
        fault_arm(FAULT_HEAP_ALLOC, n);
        LoadReport report{};
        Picture* loaded = picture_load_memory(file.data(), file.size(), -1, INT64_MAX, &report);
        const bool fired = fault_fired(FAULT_HEAP_ALLOC);
        EXPECT_EQ(loaded == nullptr, fired);
        if (fired) {
            EXPECT_NE(report.problem, Status::OK);
        }
        picture_free(loaded);
        EXPECT_EQ(heap_blocks_in_use(), held);
        if (!fired) {
            break;
        }
    }
    for (long long n = 1;; ++n) {
        SCOPED_TRACE(n);
        // The load loop ends with its last fault armed but not fired; this clears it in the first
        // round, and the fired one in later rounds.
        fault_reset();
        fault_arm(FAULT_HEAP_ALLOC, n);
        uint8_t* bytes = nullptr;
        size_t size = 0;
        const int saved = picture_save_memory(picture, &how, &bytes, &size);
        const bool fired = fault_fired(FAULT_HEAP_ALLOC);
        EXPECT_EQ(saved, fired ? 0 : 1);
        heap_free(bytes);
        EXPECT_EQ(heap_blocks_in_use(), held);
        if (!fired) {
            break;
        }
    }
    picture_free(picture);
}

} // namespace
