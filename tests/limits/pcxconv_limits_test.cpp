// pcxconv under the limits of the machine: a file-size limit and a full
// disk keep the earlier output byte for byte; a worker that takes too long
// is ended at the time limit; a signal that ends a batch ends its workers;
// the workers of a batch share a memory budget.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/limits/limit_pictures.h"
#include "tests/limits/limited_run.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

const Bytes EARLIER = {'o', 'l', 'd'};

LimitedRun run_pcxconv(const ScratchDir& dir, const std::vector<std::string>& arguments, LimitOptions options = {}) {
    options.working_dir = dir.path;
    options.environment.emplace_back("PCXIMG_SCREEN", "none");
    return run_limited("pcxconv", arguments, options);
}

std::vector<pid_t> children_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    pid_t child = 0;
    while (file >> child) {
        children.push_back(child);
    }
    return children;
}

// Gone, or a zombie: it runs no more.
bool has_ended(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) {
        return true;
    }
    const size_t name_end = line.rfind(')');
    return name_end == std::string::npos || line.size() < name_end + 3 || line[name_end + 2] == 'Z';
}

long resident_kb(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (file >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            file >> kb;
            return kb;
        }
        file.ignore(1 << 16, '\n');
    }
    return 0;
}

// Waits (at most 20 s) for the batch to run `count` workers.
std::vector<pid_t> wait_for_workers(pid_t batch, size_t count) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    std::vector<pid_t> workers;
    while (Clock::now() < give_up && (workers = children_of(batch)).size() < count) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return workers;
}

bool no_temporary_in(const std::string& folder) {
    for (const std::string& name : folder_entries(folder)) {
        if (name.rfind(".pcximg-", 0) == 0) {
            return false;
        }
    }
    return true;
}

// A 6000 x 6000 RGB picture: about a second for a worker to convert.
void write_slow_pictures(const ScratchDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
        write_large_picture(dir.file("slow" + std::to_string(i) + ".pcx"), 8, 3, 6000, 6000, 6000);
    }
}

// At every limit short of the output, both directions and a batch fail with
// the write message and keep the earlier output, leaving no temporary.
TEST(PcxconvFileSizeLimit, AFailedWriteKeepsTheEarlierOutput) {
    ScratchDir dir;
    write_planar_noise_picture(dir.file("noise.pcx"));
    ASSERT_EQ(run_pcxconv(dir, {"noise.pcx", "noise.png"}).status, 0);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    struct Conversion {
        std::vector<std::string> arguments;
        std::string output;
    };
    const Conversion conversions[] = {
        {{"noise.pcx", "out.png"}, "out.png"},
        {{"noise.png", "out.pcx"}, "out.pcx"},
        {{"-o", "out", "noise.png"}, "out/noise.pcx"},
    };
    for (const Conversion& conversion : conversions) {
        const LimitedRun whole = run_pcxconv(dir, conversion.arguments);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const auto size = static_cast<long long>(read_bytes(dir.file(conversion.output)).size());
        ASSERT_GT(size, 65536) << "the output must pass one stream buffer";
        for (const long long limit : {0LL, 1LL, 127LL, 128LL, 4096LL, 65535LL, 65536LL, size / 2, size - 1}) {
            SCOPED_TRACE(conversion.output + " at limit " + std::to_string(limit) + " of " + std::to_string(size));
            write_bytes(dir.file(conversion.output), EARLIER);
            LimitOptions options;
            options.file_size_limit = limit;
            const LimitedRun run = run_pcxconv(dir, conversion.arguments, options);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "ERROR: " + conversion.output + ": cannot write it: File too large\n");
            EXPECT_EQ(read_bytes(dir.file(conversion.output)), EARLIER);
            EXPECT_TRUE(no_temporary_in(dir.path) && no_temporary_in(dir.file("out")));
        }
    }
}

// A disk that is really full: a tmpfs of its own, in a mount namespace of
// the test's own (skipped where that is not allowed).
TEST(PcxconvFullDisk, AFailedWriteKeepsTheEarlierOutput) {
    ScratchDir dir;
    write_noise_picture(dir.file("noise.pcx"));
    ASSERT_EQ(mkdir(dir.file("disk").c_str(), 0755), 0);
    const std::string script = "cd '" + dir.path + "' && PCXIMG_SCREEN=none unshare -m sh -c '" +
                               "mount -t tmpfs -o size=256k none disk 2>/dev/null || { echo skip; exit 0; }; "
                               "cp noise.pcx disk/ && mkdir disk/out && printf old > disk/out.png && "
                               "printf old > disk/out/noise.png && "
                               "dd if=/dev/zero of=disk/filler bs=4096 2>/dev/null;"
                               "\"$0\" disk/noise.pcx disk/out.png 2>>errors; echo \"status $?\"; "
                               "\"$0\" -o disk/out disk/noise.pcx 2>>errors; echo \"status $?\"; "
                               "cat disk/out.png disk/out/noise.png; echo; ls -A disk disk/out' '" +
                               program_path("pcxconv") + "'";
    const std::string output = command_output(script);
    if (output == "skip\n") {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    EXPECT_EQ(output, "status 2\nstatus 2\noldold\ndisk:\nfiller\nnoise.pcx\nout\nout.png\n\ndisk/out:\nnoise.png\n");
    const Bytes errors = read_bytes(dir.file("errors"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()),
              "ERROR: disk/out.png: cannot write it: No space left on device\n"
              "ERROR: disk/out/noise.png: cannot write it: No space left on device\n");
}

// A worker stopped in the middle of its input is ended at the time limit:
// that input fails naming the limit, the others are converted.
TEST(PcxconvTimeLimit, AWorkerPastTheLimitIsEnded) {
    ScratchDir dir;
    for (int i = 0; i < 3; ++i) {
        write_large_picture(dir.file("in" + std::to_string(i) + ".pcx"), 8, 3, 2000, 2000, 2000);
    }
    LimitOptions options;
    options.timeout_seconds = 30;
    pid_t stopped = -1;
    options.while_running = [&](pid_t batch) {
        const std::vector<pid_t> workers = wait_for_workers(batch, 1);
        ASSERT_FALSE(workers.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stopped = workers[0];
        kill(stopped, SIGSTOP);
    };
    const LimitedRun run =
        run_pcxconv(dir, {"--timeout", "3", "-j", "2", "-o", "out", "in0.pcx", "in1.pcx", "in2.pcx"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(has_ended(stopped));
    int converted = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "in" + std::to_string(i);
        if (run.err == "ERROR: " + name + ".pcx: not converted within 3 seconds (--timeout)\n") {
            EXPECT_FALSE(file_exists(dir.file("out/" + name + ".png")));
        } else {
            converted += file_exists(dir.file("out/" + name + ".png")) ? 1 : 0;
        }
    }
    EXPECT_EQ(converted, 2) << run.err;
    EXPECT_TRUE(no_temporary_in(dir.file("out")));
}

// A signal that ends the batch ends its workers with it, also SIGKILL,
// which the batch cannot pass on: no worker converts on for nobody.
TEST(PcxconvSignals, TheWorkersEndWithTheBatch) {
    ScratchDir dir;
    write_slow_pictures(dir, 4);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal_number));
        std::vector<pid_t> workers;
        double seconds_to_end = -1;
        LimitOptions options;
        options.while_running = [&](pid_t batch) {
            workers = wait_for_workers(batch, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(batch, signal_number);
            const auto killed = Clock::now();
            bool ended = false;
            while (!ended && Clock::now() < killed + std::chrono::seconds(10)) {
                ended = true;
                for (const pid_t worker : workers) {
                    ended = ended && has_ended(worker);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            seconds_to_end = std::chrono::duration<double>(Clock::now() - killed).count();
        };
        const LimitedRun run =
            run_pcxconv(dir, {"-j", "2", "-o", "out", "slow0.pcx", "slow1.pcx", "slow2.pcx", "slow3.pcx"}, options);
        EXPECT_EQ(run.status, 128 + signal_number) << run.err;
        EXPECT_EQ(workers.size(), 2u);
        EXPECT_GE(seconds_to_end, 0);
        EXPECT_LT(seconds_to_end, 0.5) << "the workers ran on after the batch";
        EXPECT_TRUE(no_temporary_in(dir.file("out")));
    }
}

// The most workers that held a large picture at once, sampled while the
// batch runs: each of the three pictures (in0 to in2 with `extension`)
// takes about 48 MB, the budget is given in MiB.
int most_at_once(const ScratchDir& dir, const std::string& budget, const std::string& extension = ".pcx") {
    int most = 0;
    LimitOptions options;
    options.environment = {{"PCXIMG_BATCH_MEMORY", budget}};
    options.while_running = [&](pid_t batch) {
        while (!has_ended(batch)) {
            int large = 0;
            for (const pid_t worker : children_of(batch)) {
                large += resident_kb(worker) > resident_kb(batch) + 30 * 1024 ? 1 : 0;
            }
            most = std::max(most, large);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const LimitedRun run =
        run_pcxconv(dir, {"-j", "3", "-o", "out", "in0" + extension, "in1" + extension, "in2" + extension}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string output = extension == ".pcx" ? ".png" : ".pcx";
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(file_exists(dir.file("out/in" + std::to_string(i) + output)));
    }
    return most;
}

// A 35-byte GIF whose logical screen is one pixel and whose first frame,
// one pixel too, lies at (side - 1, side - 1): the screen grows to side x
// side when the frame is read.
Bytes gif_with_a_far_frame(int side) {
    const auto low = static_cast<uint8_t>((side - 1) & 0xFF);
    const auto high = static_cast<uint8_t>((side - 1) >> 8);
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0}; // the screen, 2 colours
    const Bytes rest = {
        0,   0,   0,    0xFF, 0xFF, 0xFF,             // the colour table
        ',', low, high, low,  high, 1,    0, 1, 0, 0, // the frame, one pixel
        2,   2,   0x44, 1,    0,    ';',              // its codes, the end
    };
    gif.insert(gif.end(), rest.begin(), rest.end());
    return gif;
}

// Pictures that do not fit the budget side by side are converted one after
// the other, and each larger than the whole budget alone; with room for all
// they are converted at once.
TEST(PcxconvMemoryBudget, LargePicturesWaitForRoom) {
    ScratchDir dir;
    for (int i = 0; i < 3; ++i) {
        write_large_picture(dir.file("in" + std::to_string(i) + ".pcx"), 8, 3, 4000, 4000, 4000);
    }
    EXPECT_EQ(most_at_once(dir, "200"), 1);
    EXPECT_EQ(most_at_once(dir, "100"), 1);
    EXPECT_GE(most_at_once(dir, "100000"), 2) << "the sampling does not see workers at once";
}

// The size a GIF's first frame gives the picture counts, not only the
// logical screen its header states: a batch of such files would otherwise
// take the whole picture's memory for each of them at once.
TEST(PcxconvMemoryBudget, AGifScreenGrownByItsFirstFrameWaitsForRoom) {
    ScratchDir dir;
    for (int i = 0; i < 3; ++i) {
        write_bytes(dir.file("in" + std::to_string(i) + ".gif"), gif_with_a_far_frame(4000));
    }
    EXPECT_EQ(most_at_once(dir, "200", ".gif"), 1);
    EXPECT_GE(most_at_once(dir, "100000", ".gif"), 2) << "the sampling does not see workers at once";
}

} // namespace
