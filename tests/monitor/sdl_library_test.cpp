// SDL2 found at run time: the record is filled completely or not at all,
// and the programs themselves do not depend on SDL2, so that starting one
// never loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/program_runner.h"

#ifdef PCXIMG_HAVE_WINDOW
#include "monitor/sdl_library.h"
#endif

using namespace pcximg::pc;

namespace {

#ifdef PCXIMG_HAVE_WINDOW

using AnyFunction = void (*)();
// The record is read below as an array of pointers, so its size must be a whole number of them for
// the count to cover it to the last byte.
static_assert(sizeof(SdlLibrary) % sizeof(AnyFunction) == 0, "the record holds function pointers only");
constexpr size_t FUNCTION_COUNT = sizeof(SdlLibrary) / sizeof(AnyFunction);

TEST(SdlLibrary, LoadingFillsEveryFunction) {
    SdlLibrary library = {};
    std::string reason;
    ASSERT_EQ(sdl_library_load(SDL_LIBRARY_FILE, &library, &reason), 1) << reason;
    AnyFunction functions[FUNCTION_COUNT];
    // Copying the bytes into an array tests each member without naming it, so a function added to
    // the record is covered with no change here.
    std::memcpy(functions, &library, sizeof library);
    for (size_t at = 0; at < FUNCTION_COUNT; ++at) {
        EXPECT_NE(functions[at], nullptr) << "function " << at << " of the record";
    }
}

TEST(SdlLibrary, AFileThatIsMissingOrNotSdlLeavesTheRecordAlone) {
    struct Case {
        const char* file;
        const char* named_in_reason; // what the reason must mention
    };
    const Case cases[] = {
        {"libpcximg-no-such-library.so.0", "libpcximg-no-such-library.so.0"},
        {"libm.so.6", "libm.so.6: it has no SDL_"},
    };
    // The failing loads start from a filled record, not an empty one, so that clearing it would
    // show as well as overwriting it.
    SdlLibrary loaded = {};
    std::string reason;
    ASSERT_EQ(sdl_library_load(SDL_LIBRARY_FILE, &loaded, &reason), 1) << reason;
    for (const Case& item : cases) {
        SdlLibrary library = loaded;
        // Emptied so that text left by an earlier load cannot satisfy the search below.
        reason.clear();
        EXPECT_EQ(sdl_library_load(item.file, &library, &reason), 0) << item.file;
        EXPECT_NE(reason.find(item.named_in_reason), std::string::npos) << reason;
        EXPECT_EQ(std::memcmp(&library, &loaded, sizeof library), 0) << item.file;
    }
}

#endif

std::string needed_libraries(const std::string& path) {
    return command_output("/usr/bin/readelf -d '" + path + "' 2>/dev/null");
}

TEST(SdlLibrary, NoProgramIsLinkedWithIt) {
    for (const char* program : {"hedrix", "lumisk", "vortan"}) {
        const std::string needed = needed_libraries(program_path(program));
        // Errors of readelf are discarded, and empty output would pass the check for SDL. Finding
        // at least one entry first proves that the program was really read.
        ASSERT_NE(needed.find("(NEEDED)"), std::string::npos) << program << ": readelf gave\n" << needed;
        EXPECT_EQ(needed.find("SDL"), std::string::npos) << program << " needs\n" << needed;
    }
}

} // namespace
