// The C face of the picture layer: a picture made, saved and read back
// through it, DCX pages, the reasons of failed loads, and the values it
// refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "pcximg/format/pcx_format.h"
#include "pcximg/pcximg.h"
#include "tests/support/test_files.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Runs the C functions against real files in a scratch folder and against the same bytes in
// memory, and expects both ways to agree. Pictures are made, filled through the raw pixel and
// palette pointers, saved, loaded and compared. The heap's block count is taken when the fixture
// is built, before the test body, and compared after it. A test must therefore free its pictures
// and saved bytes itself, on the paths where a call succeeds.
struct CFace : ::testing::Test {
    ScratchDir dir;
    long long blocks = heap_blocks_in_use();
    // This also runs after an ASSERT has left the test body early. The frees below that ASSERT are
    // then skipped, so a leak reported beside another failure may only be its consequence.
    void TearDown() override { EXPECT_EQ(heap_blocks_in_use(), blocks) << "a block was not freed"; }
};

// Component c of pixel i: more colours than a palette holds, and in RGBA
// some transparency, so that the file keeps the picture's format.
uint8_t component(size_t i, int c) {
    // The first two parts spell the pixel number in base 256, so the 300 pixels of a 20 x 15
    // picture all differ: pixel 299 gives 43, 1, 7, 128. RGB takes the first three parts and
    // leaves the 128 out.
    const uint8_t parts[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7, 128};
    return parts[c];
}

TEST_F(CFace, AMadePictureComesBackFromItsFileAsItWas) {
    struct Case {
        PcximgFormat format;
        int32_t palette_size;
    };
    constexpr int32_t width = 20;
    constexpr int32_t height = 15;
    for (const Case c : {Case{PCXIMG_INDEXED, 3}, Case{PCXIMG_RGB, 0}, Case{PCXIMG_RGBA, 0}}) {
        SCOPED_TRACE(c.format);
        PcximgPicture* made = pcximg_create(width, height, c.format);
        ASSERT_NE(made, nullptr);
        const size_t pixels = static_cast<size_t>(width) * height;
        // The format's numeric value serves as the bytes per pixel, here and in the fill loop. A
        // format whose value were not its component count would break both.
        const size_t bytes = pixels * static_cast<size_t>(c.format);
        for (size_t i = 0; i < pixels; ++i) {
            for (int part = 0; part < c.format; ++part) {
                pcximg_pixels(made)[i * static_cast<size_t>(c.format) + static_cast<size_t>(part)] =
                    c.format == PCXIMG_INDEXED ? static_cast<uint8_t>(i % 3) : component(i, part);
            }
        }
        // Three colours of three bytes each, matching the indices 0 to 2 that i % 3 gives. The
        // size is set before saving, as a new indexed picture starts with a palette size of 0.
        if (c.format == PCXIMG_INDEXED) {
            const uint8_t colours[9] = {255, 0, 0, 0, 128, 0, 9, 9, 200};
            std::memcpy(pcximg_palette(made), colours, sizeof colours);
            ASSERT_EQ(pcximg_set_palette_size(made, c.palette_size), 1);
        }
        const std::string path = dir.file("c.pcx");
        ASSERT_EQ(pcximg_save_file(made, path.c_str(), nullptr), 1);
        // Starts as a failure, so the OK expected below can only come from the load having written
        // it.
        PcximgStatus status = PCXIMG_NO_MEMORY;
        PcximgPicture* back = pcximg_load_file(path.c_str(), -1, &status);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(status, PCXIMG_OK);
        EXPECT_EQ(pcximg_width(back), width);
        EXPECT_EQ(pcximg_height(back), height);
        EXPECT_EQ(pcximg_format(back), c.format);
        EXPECT_EQ(std::memcmp(pcximg_pixels(back), pcximg_pixels(made), bytes), 0);
        if (c.format == PCXIMG_INDEXED) {
            // The loaded palette may have more entries than were saved, so only the first three
            // colours, 9 bytes, are compared.
            ASSERT_GE(pcximg_palette_size(back), c.palette_size);
            EXPECT_EQ(std::memcmp(pcximg_palette(back), pcximg_palette(made), 9), 0);
        }
        // The same through memory: the bytes are the file's, and they load back.
        uint8_t* saved = nullptr;
        size_t saved_size = 0;
        ASSERT_EQ(pcximg_save_memory(made, &saved, &saved_size, nullptr), 1);
        EXPECT_EQ(Bytes(saved, saved + saved_size), read_bytes(path));
        PcximgPicture* from_memory = pcximg_load_memory(saved, saved_size, -1, &status);
        ASSERT_NE(from_memory, nullptr);
        EXPECT_EQ(status, PCXIMG_OK);
        EXPECT_EQ(std::memcmp(pcximg_pixels(from_memory), pcximg_pixels(made), bytes), 0);
        pcximg_free(from_memory);
        // The saved bytes have their own release function; pcximg_free takes pictures only.
        pcximg_free_bytes(saved);
        pcximg_free(back);
        pcximg_free(made);
    }
}

TEST_F(CFace, AFailedLoadTellsWhyInWords) {
    // Longer than the 128-byte PCX header, so the file is refused for what it holds and not for
    // being short.
    write_bytes(dir.file("text.pcx"), Bytes(200, 'x'));
    // Page -1 reads the file as a plain picture, while 0 asks for the first page of a DCX file.
    // The same text file thus fails for two different reasons.
    const struct {
        std::string path;
        int32_t page;
        PcximgStatus status;
    } cases[] = {
        {dir.file("missing.pcx"), -1, PCXIMG_CANNOT_OPEN},
        {dir.file("text.pcx"), -1, PCXIMG_NOT_PCX},
        {dir.file("text.pcx"), 0, PCXIMG_NO_SUCH_PAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PcximgStatus status = PCXIMG_OK;
        EXPECT_EQ(pcximg_load_file(c.path.c_str(), c.page, &status), nullptr);
        EXPECT_EQ(status, c.status);
        // A missing file has no bytes to hand over, so only the other cases are repeated from
        // memory. The status is set back to OK first, or the file load's answer would pass for
        // this one's.
        if (c.status != PCXIMG_CANNOT_OPEN) {
            const Bytes file = read_bytes(c.path);
            status = PCXIMG_OK;
            EXPECT_EQ(pcximg_load_memory(file.data(), file.size(), c.page, &status), nullptr);
            EXPECT_EQ(status, c.status) << "from memory";
        }
        EXPECT_STRNE(pcximg_status_text(status), pcximg_status_text(PCXIMG_OK));
    }
    EXPECT_EQ(pcximg_load_file(dir.file("missing.pcx").c_str(), -1, nullptr), nullptr) << "the status is optional";
    int32_t pages = -1;
    EXPECT_EQ(pcximg_page_count(dir.file("text.pcx").c_str(), &pages), 0) << "no DCX file";
    EXPECT_STREQ(pcximg_status_text(PCXIMG_NOT_PCX), "not a PCX picture (its header is damaged)");
}

// A DCX file of two pages the C face saved: counted, and each page read.
TEST_F(CFace, AFailedSaveTellsWhy) {
    PcximgPicture* made = pcximg_create(4, 4, PCXIMG_RGB);
    ASSERT_NE(made, nullptr);
    PcximgStatus status = PCXIMG_OK;
    EXPECT_EQ(pcximg_save_file(made, dir.file("no-such-folder/x.pcx").c_str(), &status), 0);
    EXPECT_EQ(status, PCXIMG_CANNOT_OPEN);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    for (const FaultKind kind : {FAULT_HEAP_ALLOC, FAULT_FILE_WRITE}) {
        SCOPED_TRACE(kind);
        // Armed only once the picture exists, so that the fault strikes in the save. The checks
        // that follow are EXPECTs, which carry on after a failure, so fault_reset is reached and
        // the fault does not leak into the next round or test.
        fault_arm(kind, 1);
        status = PCXIMG_OK;
        EXPECT_EQ(pcximg_save_memory(made, &bytes, &size, &status), 0);
        EXPECT_EQ(status, kind == FAULT_HEAP_ALLOC ? PCXIMG_NO_MEMORY : PCXIMG_WRITE_FAILED);
        // A failed save leaves the pointer null, so there is nothing to free here.
        EXPECT_EQ(bytes, nullptr);
        fault_reset();
    }
    pcximg_free(made);
}

TEST_F(CFace, ThePagesOfADcxFile) {
    Bytes pages[2];
    for (int page = 0; page < 2; ++page) {
        // The widths, 4 and 5, tell the pages apart when they are read back.
        PcximgPicture* made = pcximg_create(4 + page, 2, PCXIMG_INDEXED);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(pcximg_set_palette_size(made, 2), 1);
        const std::string path = dir.file("page.pcx");
        ASSERT_EQ(pcximg_save_file(made, path.c_str(), nullptr), 1);
        pcximg_free(made);
        // Both rounds save to the same path, so the bytes must be taken before the next round
        // overwrites them.
        pages[page] = read_bytes(path);
    }
    // The page table: the magic, two offsets from the start of the file, and a zero that ends the
    // list. Four words of 4 bytes put page 0 at 16, and page 1 follows directly after it.
    const uint32_t words[4] = {DCX_MAGIC, 16, static_cast<uint32_t>(16 + pages[0].size()), 0};
    Bytes file;
    for (const uint32_t word : words) {
        for (int byte = 0; byte < 4; ++byte) {
            // Lowest byte first, whatever the machine's own order: 16 becomes 16, 0, 0, 0.
            file.push_back(static_cast<uint8_t>(word >> (8 * byte)));
        }
    }
    for (const Bytes& page : pages) {
        file.insert(file.end(), page.begin(), page.end());
    }
    const std::string path = dir.file("fax.dcx");
    write_bytes(path, file);
    int32_t count = 0;
    ASSERT_EQ(pcximg_page_count(path.c_str(), &count), 1);
    EXPECT_EQ(count, 2);
    for (int32_t page = 0; page < 2; ++page) {
        PcximgPicture* read = pcximg_load_file(path.c_str(), page, nullptr);
        ASSERT_NE(read, nullptr) << page;
        EXPECT_EQ(pcximg_width(read), 4 + page);
        pcximg_free(read);
    }
    PcximgStatus status = PCXIMG_OK;
    // Pages count from 0, so 2 is the first number past the end.
    EXPECT_EQ(pcximg_load_file(path.c_str(), 2, &status), nullptr);
    EXPECT_EQ(status, PCXIMG_NO_SUCH_PAGE);
}

TEST_F(CFace, RefusedValuesMakeNothing) {
    EXPECT_EQ(pcximg_create(0, 1, PCXIMG_RGB), nullptr);
    EXPECT_EQ(pcximg_create(1, 1, static_cast<PcximgFormat>(2)), nullptr);
    PcximgPicture* rgb = pcximg_create(2, 2, PCXIMG_RGB);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(pcximg_set_palette_size(rgb, 4), 0) << "an RGB picture has no palette";
    EXPECT_EQ(pcximg_palette_size(rgb), 0);
    pcximg_free(rgb);
    PcximgPicture* indexed = pcximg_create(2, 2, PCXIMG_INDEXED);
    ASSERT_NE(indexed, nullptr);
    // Sizes just outside 1 to 256 on either side; the palette size read afterwards shows that
    // neither refusal changed it.
    EXPECT_EQ(pcximg_set_palette_size(indexed, 0), 0);
    EXPECT_EQ(pcximg_set_palette_size(indexed, 257), 0);
    EXPECT_EQ(pcximg_palette_size(indexed), 0);
    pcximg_free(indexed);
    PcximgStatus status = PCXIMG_OK;
    EXPECT_EQ(pcximg_save_file(nullptr, dir.file("none.pcx").c_str(), &status), 0);
    EXPECT_EQ(status, PCXIMG_CANNOT_OPEN);
    // Freeing null must do nothing, as free does in C.
    pcximg_free(nullptr);
}

} // namespace
