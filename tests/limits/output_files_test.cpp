// What VORTAN leaves of MIRVANTO.PCX and of the PNG screen when the user's
// folder holds something odd or the run is cut short: a name that is not a
// regular file is refused at once and left alone, a folder that cannot be
// written fails the run with the earlier file kept, two runs at once leave
// one whole capture, and a kill at any moment leaves each name with the
// earlier file or the whole new one (and, unless the kill was SIGKILL, no
// temporary file).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/test_files.h"

namespace {

constexpr double QUICK_SECONDS = 20; // generous for the sanitizer build on a slow machine
const std::string WRITE_FAILED = VORTAN_BANNER + "\nERROR: Could not write file MIRVANTO.PCX.\n";
const Bytes EARLIER_CAPTURE = {'o', 'l', 'd'};
const Bytes EARLIER_SCREEN = {'o', 'l', 'd', 'p', 'n', 'g'};
constexpr const char TEMPORARY_PREFIX[] = ".pcximg-";

LimitedRun run_vortan(const std::string& folder, const std::string& picture = "noise.pcx",
                      std::function<void(pid_t)> while_running = nullptr, const std::string& screen = "none") {
    LimitOptions options;
    options.working_dir = folder;
    options.environment = {{"PCXIMG_SCREEN", screen}};
    options.while_running = std::move(while_running);
    return run_limited("vortan", {picture, "18"}, options);
}

struct OutputFiles : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { write_planar_noise_picture(dir.file("noise.pcx")); }
};

TEST_F(OutputFiles, AMirvantoThatIsNotARegularFileIsLeftAlone) {
    const std::string output = dir.file("MIRVANTO.PCX");
    write_bytes(dir.file("target"), EARLIER_CAPTURE);
    struct Case {
        const char* what;
        std::function<int()> make;
    };
    const Case cases[] = {
        {"a link to a file", [&] { return symlink("target", output.c_str()); }},
        {"a link to /dev/null", [&] { return symlink("/dev/null", output.c_str()); }},
        {"a FIFO nobody reads", [&] { return mkfifo(output.c_str(), 0644); }},
        {"a folder", [&] { return mkdir(output.c_str(), 0755); }},
        // A device node of its own can only be made by root; /dev/null's numbers.
        {"a device node", [&] { return geteuid() == 0 ? mknod(output.c_str(), S_IFCHR | 0666, makedev(1, 3)) : -2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(output);
        const int made = c.make();
        if (made == -2) {
            continue;
        }
        ASSERT_EQ(made, 0);
        struct stat before = {};
        ASSERT_EQ(lstat(output.c_str(), &before), 0);
        const LimitedRun run = run_vortan(dir.path);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, WRITE_FAILED);
        EXPECT_LT(run.seconds, QUICK_SECONDS) << "the run was blocked";
        struct stat after = {};
        ASSERT_EQ(lstat(output.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(read_bytes(dir.file("target")), EARLIER_CAPTURE) << "written through the link";
    }
    std::filesystem::remove_all(output);
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"noise.pcx", "target"}));
}

// Even root cannot create files in /proc; others also meet a folder
// without write permission.
TEST_F(OutputFiles, AFolderThatCannotBeWrittenFailsTheRunAndKeepsTheEarlierFile) {
    LimitOptions options;
    options.working_dir = "/proc/self";
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    const LimitedRun in_proc = run_limited("vortan", {dir.file("noise.pcx"), "18"}, options);
    EXPECT_EQ(in_proc.status, 2);
    EXPECT_EQ(in_proc.err, WRITE_FAILED);
    if (geteuid() != 0) {
        write_bytes(dir.file("MIRVANTO.PCX"), EARLIER_CAPTURE);
        ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
        const LimitedRun run = run_vortan(dir.path);
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, WRITE_FAILED);
        EXPECT_EQ(read_bytes(dir.file("MIRVANTO.PCX")), EARLIER_CAPTURE);
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"MIRVANTO.PCX", "noise.pcx"}));
    }
}

// Two runs started together on two pictures: the capture left is one of
// the two whole captures, never one's header with the other's lines.
TEST_F(OutputFiles, TwoRunsAtOnceLeaveOneWholeCapture) {
    constexpr int ROUNDS = 8;
    write_noise_picture(dir.file("other.pcx"));
    ASSERT_EQ(run_vortan(dir.path, "noise.pcx").status, 0);
    const Bytes first = read_bytes(dir.file("MIRVANTO.PCX"));
    ASSERT_EQ(run_vortan(dir.path, "other.pcx").status, 0);
    const Bytes second = read_bytes(dir.file("MIRVANTO.PCX"));
    ASSERT_NE(first, second);
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LimitedRun other;
        std::thread rival([&] { other = run_vortan(dir.path, "other.pcx"); });
        const LimitedRun run = run_vortan(dir.path, "noise.pcx");
        rival.join();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(other.status, 0) << other.err;
        const Bytes left = read_bytes(dir.file("MIRVANTO.PCX"));
        EXPECT_TRUE(left == first || left == second) << "a mixture of two captures, " << left.size() << " bytes";
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"MIRVANTO.PCX", "noise.pcx", "other.pcx"}));
    }
}

// Many runs, each killed at a random moment by SIGKILL, SIGTERM or SIGINT
// while it shows, captures and writes its PNG screen. SIGKILL cannot be
// caught: the most it may leave is a temporary, never a wrong file.
TEST_F(OutputFiles, AKillAtAnyMomentLeavesTheEarlierFileOrTheWholeNewOne) {
    constexpr int RUNS = 60;
    const std::string screen = "png:" + dir.file("screen.png");
    const LimitedRun whole = run_vortan(dir.path, "noise.pcx", nullptr, screen);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Bytes capture = read_bytes(dir.file("MIRVANTO.PCX"));
    const Bytes picture = read_bytes(dir.file("screen.png"));
    const auto full_run = std::chrono::duration<double>(whole.seconds * 1.3);
    std::mt19937 random(20240611);
    const int signals[] = {SIGKILL, SIGTERM, SIGINT};
    int cut_short = 0;
    for (int run_number = 0; run_number < RUNS; ++run_number) {
        const int signal_number = signals[run_number % 3];
        const auto delay =
            std::chrono::duration<double>(std::uniform_real_distribution<double>(0, 1)(random)) * full_run.count();
        SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " + std::to_string(delay.count()) + " s");
        write_bytes(dir.file("MIRVANTO.PCX"), EARLIER_CAPTURE);
        write_bytes(dir.file("screen.png"), EARLIER_SCREEN);
        const LimitedRun run = run_vortan(
            dir.path, "noise.pcx",
            [&](pid_t child) {
                std::this_thread::sleep_for(delay);
                kill(child, signal_number);
            },
            screen);
        if (run.status == 128 + signal_number) {
            ++cut_short;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        const Bytes left_capture = read_bytes(dir.file("MIRVANTO.PCX"));
        const Bytes left_picture = read_bytes(dir.file("screen.png"));
        EXPECT_TRUE(left_capture == EARLIER_CAPTURE || left_capture == capture)
            << "a partial MIRVANTO.PCX of " << left_capture.size() << " bytes";
        EXPECT_TRUE(left_picture == EARLIER_SCREEN || left_picture == picture)
            << "a partial screen.png of " << left_picture.size() << " bytes";
        for (const std::string& name : folder_entries(dir.path)) {
            if (name == "MIRVANTO.PCX" || name == "noise.pcx" || name == "screen.png") {
                continue;
            }
            EXPECT_EQ(name.rfind(TEMPORARY_PREFIX, 0), 0u) << name;
            EXPECT_EQ(signal_number, SIGKILL) << "a caught signal left the temporary " << name;
            std::filesystem::remove(dir.file(name));
        }
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(cut_short, RUNS / 4) << "too few kills landed while the program ran";
}

} // namespace
