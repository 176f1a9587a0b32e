// Inputs that are not plain files: a folder, a FIFO that delivers a header
// and closes, /dev/null, /dev/zero, and a file that shrinks while it is
// being read. Each program ends at once with status 2 and its read (or
// open) message, and VORTAN leaves an earlier MIRVANTO.PCX as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/test_files.h"

using namespace pcximg;

namespace {

constexpr double QUICK_SECONDS = 20; // generous for the sanitizer build on a slow machine
const Bytes EARLIER_OUTPUT = {'o', 'l', 'd'};

enum Expected { OPEN_FAILS, READ_FAILS, NOT_VALID };

struct SpecialInput {
    const char* label;
    std::string name; // as given on the command line
    Expected hedrix;  // what HEDRIX says; the display programs only have their read message
};

std::string hedrix_message(Expected expected, const std::string& name) {
    switch (expected) {
    case OPEN_FAILS: return "ERROR: cannot open file " + name + "\n";
    case READ_FAILS: return "ERROR: cannot read file " + name + "\n";
    case NOT_VALID: return "ERROR: file " + name + " not valid PCX format\n";
    }
    return "";
}

// Feeds a valid header into the FIFO once a program opens it for reading.
std::thread feed_fifo(const std::string& path) {
    return std::thread([path] {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) {
            return;
        }
        PcxHeader header = make_header(PCX_VERSION_3_0, 8, 1, 320, 200, 320);
        [[maybe_unused]] const ssize_t put = write(fd, &header, sizeof header);
        close(fd);
    });
}

// Lets a FIFO writer that no reader came for finish.
void release_fifo(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
    }
}

LimitedRun run_program_on(const std::string& program, const std::string& folder, const std::string& name) {
    LimitOptions options;
    options.working_dir = folder;
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    std::vector<std::string> arguments{name};
    if (program != "hedrix") {
        arguments.emplace_back("19");
        options.input = folder + "/keys";
    }
    return run_limited(program, arguments, options);
}

struct SpecialInputs : ::testing::TestWithParam<SpecialInput> {
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_P(SpecialInputs, EveryProgramFailsAtOnceWithItsMessage) {
    const SpecialInput& input = GetParam();
    ScratchDir dir;
    write_bytes(dir.file("keys"), {'x'});
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.pcx").c_str(), 0644), 0);
    for (const std::string program : {"hedrix", "lumisk", "vortan"}) {
        SCOPED_TRACE(program + " " + input.name);
        write_bytes(dir.file("MIRVANTO.PCX"), EARLIER_OUTPUT);
        std::thread feeder;
        if (input.name == "pipe.pcx") {
            feeder = feed_fifo(dir.file("pipe.pcx"));
        }
        const LimitedRun run = run_program_on(program, dir.path, input.name);
        if (feeder.joinable()) {
            release_fifo(dir.file("pipe.pcx"));
            feeder.join();
        }
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_LT(run.seconds, QUICK_SECONDS);
        if (program == "hedrix") {
            EXPECT_EQ(run.err, hedrix_message(input.hedrix, input.name));
            EXPECT_EQ(run.out.rfind(HEDRIX_BANNER + "\n", 0), 0u);
            EXPECT_EQ(run.out.find("PCX filename: ") != std::string::npos, input.hedrix == NOT_VALID);
        } else {
            const std::string& banner = program == "vortan" ? VORTAN_BANNER : LUMISK_BANNER;
            EXPECT_EQ(run.err, banner + "\nERROR: Could not read file " + input.name + ".\n");
        }
        EXPECT_EQ(read_bytes(dir.file("MIRVANTO.PCX")), EARLIER_OUTPUT);
    }
}

INSTANTIATE_TEST_SUITE_P(All, SpecialInputs,
                         ::testing::Values(SpecialInput{"folder", "folder", OPEN_FAILS},
                                           // A FIFO cannot be positioned: the seek to the header fails.
                                           SpecialInput{"fifo", "pipe.pcx", READ_FAILS},
                                           SpecialInput{"dev_null", "/dev/null", READ_FAILS},
                                           // 128 zero bytes: no PCX header, and no trailer is looked for.
                                           SpecialInput{"dev_zero", "/dev/zero", NOT_VALID}),
                         [](const ::testing::TestParamInfo<SpecialInput>& info) { return info.param.label; });

// The bytes a process has read so far, from /proc; -1 once it is gone.
long long bytes_read_by(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// The file is cut short while VORTAN decodes it: the display fails with
// the read message, and nothing is written.
TEST(ShrinkingInput, CutWhileDecodingGivesTheReadMessage) {
    constexpr long long READ_BEFORE_CUT = 4 << 20;
    constexpr off_t CUT_TO = 200000;
    constexpr int LINES = 32767;
    constexpr int LINE_BYTES = 32767;
    ScratchDir dir;
    write_large_picture(dir.file("large.pcx"), 8, 1, LINE_BYTES, 65535, LINES);
    write_bytes(dir.file("MIRVANTO.PCX"), EARLIER_OUTPUT);
    bool cut_while_running = false;
    LimitOptions options;
    options.working_dir = dir.path;
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    options.while_running = [&](pid_t child) {
        long long got = 0;
        while ((got = bytes_read_by(child)) >= 0 && got < READ_BEFORE_CUT) {
            usleep(200);
        }
        cut_while_running = got >= 0 && truncate(dir.file("large.pcx").c_str(), CUT_TO) == 0;
    };
    const LimitedRun run = run_limited("vortan", {"large.pcx", "19"}, options);
    if (!cut_while_running) {
        GTEST_SKIP() << "the run ended before the file could be cut";
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, VORTAN_BANNER + "\nERROR: Could not read file large.pcx.\n");
    EXPECT_EQ(read_bytes(dir.file("MIRVANTO.PCX")), EARLIER_OUTPUT);
}

} // namespace
