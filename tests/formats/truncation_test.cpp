// Every cut point of a real file of every format: the reader gives the
// whole picture or refuses with a reason; never a picture with missing
// pixels filled in, nor bytes of the heap (the sanitizer build fills new
// blocks), nor a hang. A sample of the cut files through pcxconv too.
#include <gtest/gtest.h>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/picture_limits.h"
#include "tests/formats/format_files.h"
#include "tests/support/program_runner.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

TEST(FormatTruncation, EveryCutPointGivesTheWholePictureOrARefusal) {
    for (const FormatFile& file : format_files()) {
        std::string reason;
        Picture* whole = read_from_memory(file.bytes, DEFAULT_MAX_PIXELS, &reason);
        ASSERT_NE(whole, nullptr) << file.name << ": " << reason;
        const Bytes expected = picture_rgba(whole);
        picture_free(whole);
        const long long blocks = heap_blocks_in_use();
        int refused = 0;
        for (size_t size = 0; size < file.bytes.size(); ++size) {
            const Bytes cut(file.bytes.begin(), file.bytes.begin() + static_cast<long>(size));
            Picture* picture = read_from_memory(cut, DEFAULT_MAX_PIXELS, &reason);
            if (picture == nullptr) {
                EXPECT_NE(reason, "") << file.name << " cut at " << size;
                ++refused;
                continue;
            }
            EXPECT_EQ(picture_rgba(picture), expected) << file.name << " cut at " << size;
            picture_free(picture);
        }
        EXPECT_EQ(heap_blocks_in_use(), blocks) << file.name;
        // Only the last bytes (an end marker, a trailer) may go unmissed.
        EXPECT_GT(refused, static_cast<int>(file.bytes.size()) * 9 / 10) << file.name;
    }
}

// The program on every 32nd cut point: status 2 and a message, or status 0
// and the whole picture.
TEST(FormatTruncation, PcxconvRefusesCutFiles) {
    ScratchDir folder;
    for (const FormatFile& file : format_files()) {
        std::string reason;
        Picture* whole = read_from_memory(file.bytes, DEFAULT_MAX_PIXELS, &reason);
        const Bytes expected = picture_rgba(whole);
        picture_free(whole);
        for (size_t size = 0; size < file.bytes.size(); size += 32) {
            write_bytes(folder.file("cut"), Bytes(file.bytes.begin(), file.bytes.begin() + static_cast<long>(size)));
            std::remove(folder.file("out.pcx").c_str());
            const ProgramRun run = run_in_folder("pcxconv", folder.path, {"cut", "out.pcx"});
            if (run.status == 0) {
                Picture* picture = picture_load_pcx(folder.file("out.pcx").c_str());
                EXPECT_EQ(picture_rgba(picture), expected) << file.name << " cut at " << size;
                picture_free(picture);
                continue;
            }
            EXPECT_EQ(run.status, 2) << file.name << " cut at " << size;
            EXPECT_EQ(run.err.rfind("ERROR: cut: ", 0), 0u) << file.name << " cut at " << size << ": " << run.err;
            EXPECT_FALSE(file_exists(folder.file("out.pcx")));
        }
    }
}

} // namespace
