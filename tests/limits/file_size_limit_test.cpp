// VORTAN writing MIRVANTO.PCX under a file-size limit (RLIMIT_FSIZE, SIGXFSZ
// at its default, as `ulimit -f` leaves it): at every limit short of the
// full output, whether it cuts the header, the lines, the trailer or only
// the last buffer flushed at the close, the run ends with status 2 and the
// write message, the earlier MIRVANTO.PCX byte for byte as it was and no
// temporary file; at the full size and above it writes the same file as
// without a limit.
#include <gtest/gtest.h>

#include <set>

#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

constexpr long long STREAM_BUFFER = 64 * 1024; // what the file layer passes on at once
constexpr int MID_STEPS = 24;

const std::string WRITE_FAILED = VORTAN_BANNER + "\nERROR: Could not write file MIRVANTO.PCX.\n";

LimitedRun run_vortan(const ScratchDir& dir, long long limit) {
    LimitOptions options;
    options.working_dir = dir.path;
    options.file_size_limit = limit;
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    return run_limited("vortan", {"noise.pcx", "19"}, options);
}

// The limits to try: every one around the header and the first buffer
// flush, steps through the lines, and around the trailer and the end.
std::set<long long> limits_below(long long full) {
    std::set<long long> limits;
    for (long long n = 0; n <= PCX_HEADER_SIZE + 2; ++n) {
        limits.insert(n);
    }
    for (long long n = 1; n <= MID_STEPS; ++n) {
        limits.insert(n * (full - 1) / MID_STEPS);
    }
    const long long trailer_start = full - PCX_TRAILER_SIZE;
    for (const long long n : {STREAM_BUFFER - 1, STREAM_BUFFER, STREAM_BUFFER + 1, trailer_start - 1, trailer_start,
                              trailer_start + 1, trailer_start + PCX_TRAILER_SIZE / 2, full - 2, full - 1}) {
        limits.insert(n);
    }
    limits.erase(full);
    return limits;
}

TEST(FileSizeLimit, EveryLimitShortOfTheOutputFailsAndKeepsTheEarlierFile) {
    ScratchDir dir;
    write_noise_picture(dir.file("noise.pcx"));
    const LimitedRun unlimited = run_vortan(dir, -1);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    const Bytes full = read_bytes(dir.file("MIRVANTO.PCX"));
    const auto size = static_cast<long long>(full.size());
    ASSERT_GT(size, STREAM_BUFFER + PCX_TRAILER_SIZE) << "the output must pass one stream buffer";
    ASSERT_EQ(full[full.size() - PCX_TRAILER_SIZE], PCX_TRAILER_MARKER);

    for (const long long limit : limits_below(size)) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(size));
        write_bytes(dir.file("MIRVANTO.PCX"), {'o', 'l', 'd'});
        const LimitedRun run = run_vortan(dir, limit);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, VORTAN_BANNER + "\n");
        EXPECT_EQ(run.err, WRITE_FAILED);
        EXPECT_EQ(read_bytes(dir.file("MIRVANTO.PCX")), (Bytes{'o', 'l', 'd'})) << "the earlier output was touched";
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"MIRVANTO.PCX", "noise.pcx"}));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    for (const long long limit : {size, size + 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const LimitedRun run = run_vortan(dir, limit);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_bytes(dir.file("MIRVANTO.PCX")), full);
    }
}

// A report cut short by the limit (or a full disk) on standard output ends
// with status 2, not 0: the signal that used to end the program is ignored.
TEST(FileSizeLimit, AReportCutShortFailsTheRun) {
    ScratchDir dir;
    write_noise_picture(dir.file("noise.pcx"));
    const std::string hedrix = program_path("hedrix");
    const std::string status = command_output("cd '" + dir.path + "' && (ulimit -f 1; '" + hedrix +
                                              "' noise.pcx > report 2> errors; echo $?)");
    EXPECT_EQ(status, "2\n");
    const std::string whole = command_output("'" + hedrix + "' '" + dir.file("noise.pcx") + "'");
    EXPECT_LT(read_bytes(dir.file("report")).size(), whole.size()) << "the limit did not cut the report";
    const Bytes errors = read_bytes(dir.file("errors"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()), "ERROR: the output could not be written.\n");
    EXPECT_EQ(command_output("'" + hedrix + "' noise.pcx > /dev/full 2> /dev/null; echo $?"), "2\n");
}

} // namespace
