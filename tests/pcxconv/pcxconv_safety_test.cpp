// pcxconv never loses a file the user has: a batch whose outputs would be
// its own inputs, or one output for two inputs, is refused before any work;
// a DCX file is read whole before any page is written; inputs are regular
// files or standard input, never waited on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pcximg/picture/picture.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/png_reader.h"
#include "tests/support/program_runner.h"

using namespace pcximg;

namespace {

ProgramRun pcxconv(const ScratchDir& folder, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::string& input = "") {
    return run_in_folder("pcxconv", folder.path, arguments, "", environment, input);
}

// A small 16-colour PCX file of its own pattern (`seed`), by hand.
Bytes small_pcx(int seed, int width = 16) {
    const PcxHeader header = make_header(5, 1, 4, width + seed % 3, 4, (width + 15) / 8 + 1);
    return hand_file(header, hand_lines({1, 4}, width + seed % 3, 4, (width + 15) / 8 + 1));
}

// A PNG made from a small PCX file by pcxconv.
void write_png(const ScratchDir& folder, const std::string& name, int seed) {
    write_bytes(folder.file("made-for-png.pcx"), small_pcx(seed));
    ASSERT_EQ(pcxconv(folder, {"--to", "png", "made-for-png.pcx", name}).status, 0);
    std::remove(folder.file("made-for-png.pcx").c_str());
}

void put32(Bytes* file, uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
        file->push_back(static_cast<uint8_t>(word >> (8 * byte)));
    }
}

// A DCX file of the given pages.
Bytes dcx_file(const std::vector<Bytes>& pages) {
    Bytes file;
    put32(&file, DCX_MAGIC);
    uint32_t offset = 4 * static_cast<uint32_t>(pages.size() + 2);
    for (const Bytes& page : pages) {
        put32(&file, offset);
        offset += static_cast<uint32_t>(page.size());
    }
    put32(&file, 0);
    for (const Bytes& page : pages) {
        file.insert(file.end(), page.begin(), page.end());
    }
    return file;
}

bool holds_png(const std::string& path) {
    Bytes rgb;
    int width = 0;
    int height = 0;
    return read_png_rgb(path, &rgb, &width, &height);
}

bool holds_pcx(const std::string& path) {
    Picture* picture = picture_load_pcx(path.c_str());
    picture_free(picture);
    return picture != nullptr;
}

// A folder and the batch run in it; every file the folder held before the
// run that is not named in `changed` must still hold its bytes.
struct Collision {
    const char* title;
    std::function<void(const ScratchDir&)> make;
    std::vector<std::string> arguments; // after -j N
    std::vector<std::string> messages;  // the whole of standard error, in order
    std::vector<std::string> written;   // outputs that must appear
    std::vector<std::string> absent;    // outputs that must not
};

std::vector<Collision> collisions() {
    return {
        {"a JPEG and the PCX file of its name",
         [](const ScratchDir& f) {
             write_png(f, "photo.jpg", 1);
             write_bytes(f.file("photo.pcx"), small_pcx(2));
         },
         {"-o", ".", "photo.jpg", "photo.pcx"},
         {"ERROR: photo.jpg: its output ./photo.pcx would replace the input photo.pcx\n"},
         {"photo.png"},
         {}},
        {"every file of a folder, two of them each other's output",
         [](const ScratchDir& f) {
             write_png(f, "a.png", 1);
             write_bytes(f.file("a.pcx"), small_pcx(2));
             write_png(f, "b.png", 3);
         },
         {"-o", ".", "a.pcx", "a.png", "b.png"},
         {"ERROR: a.pcx: its output ./a.png would replace the input a.png\n",
          "ERROR: a.png: its output ./a.pcx would replace the input a.pcx\n"},
         {"b.pcx"},
         {}},
        {"a DCX page's output and another input's",
         [](const ScratchDir& f) {
             write_bytes(f.file("a.dcx"), dcx_file({small_pcx(1), small_pcx(2)}));
             write_bytes(f.file("a-1.pcx"), small_pcx(3));
             write_bytes(f.file("c.pcx"), small_pcx(4));
         },
         {"-o", "out", "a.dcx", "a-1.pcx", "c.pcx"},
         {"ERROR: a.dcx: its output out/a-1.png would also be that of a-1.pcx\n",
          "ERROR: a-1.pcx: its output out/a-1.png would also be that of a.dcx\n"},
         {"out/c.png"},
         {"out/a-1.png", "out/a-2.png"}},
        {"one file under two names",
         [](const ScratchDir& f) { write_png(f, "x.png", 1); },
         {"-o", "out", "x.png", "./x.png"},
         {"ERROR: x.png: its output out/x.pcx would also be that of ./x.png\n",
          "ERROR: ./x.png: its output out/x.pcx would also be that of x.png\n"},
         {},
         {"out/x.pcx"}},
        {"an output that is a hard link of another input",
         [](const ScratchDir& f) {
             write_png(f, "pic.png", 1);
             write_bytes(f.file("keep.pcx"), small_pcx(2));
             ASSERT_EQ(link(f.file("keep.pcx").c_str(), f.file("pic.pcx").c_str()), 0);
         },
         {"-o", ".", "pic.png", "keep.pcx"},
         {"ERROR: pic.png: its output ./pic.pcx would replace the input keep.pcx\n"},
         {"keep.png"},
         {}},
        {"an input that is a link to another input's output",
         [](const ScratchDir& f) {
             write_png(f, "pic.png", 1);
             write_bytes(f.file("pic.pcx"), small_pcx(2));
             ASSERT_EQ(symlink("pic.pcx", f.file("alias.pcx").c_str()), 0);
         },
         {"-o", ".", "pic.png", "alias.pcx"},
         {"ERROR: pic.png: its output ./pic.pcx would replace the input alias.pcx\n"},
         {"alias.png"},
         {}},
        {"an output that is the input itself",
         [](const ScratchDir& f) { write_png(f, "disguised.pcx", 1); },
         {"-o", ".", "disguised.pcx"},
         {"ERROR: disguised.pcx: its output ./disguised.pcx is the input itself\n"},
         {},
         {}},
    };
}

std::vector<std::pair<std::string, Bytes>> files_of(const ScratchDir& folder) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string& name : folder_entries(folder.path)) {
        struct stat status = {};
        if (stat(folder.file(name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            files.emplace_back(name, read_bytes(folder.file(name)));
        }
    }
    return files;
}

TEST(PcxconvBatchPlan, OutputsThatAreInputsOrOtherOutputsAreRefusedBeforeAnyWork) {
    for (const Collision& collision : collisions()) {
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(collision.title) + ", -j " + jobs);
            ScratchDir folder;
            collision.make(folder);
            const auto before = files_of(folder);
            std::vector<std::string> arguments = {"-j", jobs};
            arguments.insert(arguments.end(), collision.arguments.begin(), collision.arguments.end());
            const ProgramRun run = pcxconv(folder, arguments);
            EXPECT_EQ(run.status, 2);
            std::string messages;
            for (const std::string& message : collision.messages) {
                messages += message;
            }
            EXPECT_EQ(run.err, messages);
            for (const auto& [name, bytes] : before) {
                EXPECT_EQ(read_bytes(folder.file(name)), bytes) << name << " was changed";
            }
            for (const std::string& name : collision.written) {
                EXPECT_TRUE(holds_png(folder.file(name)) || holds_pcx(folder.file(name))) << name;
            }
            for (const std::string& name : collision.absent) {
                EXPECT_FALSE(file_exists(folder.file(name))) << name;
            }
        }
    }
}

// The workers take every task in turn and must pass over the refused ones:
// two inputs for out/x.pcx, and one more so that a worker runs.
TEST(PcxconvBatchPlan, WorkersPassOverTheRefusedTasks) {
    ScratchDir folder;
    write_png(folder, "x.png", 1);
    mkdir(folder.file("other").c_str(), 0777);
    write_png(folder, "other/x.png", 2);
    write_png(folder, "y.png", 3);
    write_png(folder, "z.png", 4);
    const ProgramRun run = pcxconv(folder, {"-j", "4", "-o", "out", "x.png", "other/x.png", "y.png", "z.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "ERROR: x.png: its output out/x.pcx would also be that of other/x.png\n"
              "ERROR: other/x.png: its output out/x.pcx would also be that of x.png\n");
    EXPECT_FALSE(file_exists(folder.file("out/x.pcx")));
    EXPECT_EQ(folder_entries(folder.file("out")), (std::vector<std::string>{"y.pcx", "z.pcx"}));
}

// Every page of a DCX file is read before the first is written: a damaged
// third page (the last, cut short) leaves the outputs of the first two as
// they were.
// Two batches started together into a folder that does not exist yet: the
// one that finds it made by the other between its look and its mkdir goes
// on into it. The window is short, so many pairs are run.
TEST(PcxconvBatchPlan, TwoBatchesMakeTheirOutputFolderAtOnce) {
    ScratchDir dir;
    write_bytes(dir.file("a.pcx"), small_pcx(1));
    write_bytes(dir.file("b.pcx"), small_pcx(2));
    for (int pair = 0; pair < 200; ++pair) {
        const std::string folder = "out" + std::to_string(pair);
        ProgramRun other_run;
        std::thread other([&] { other_run = pcxconv(dir, {"-o", folder, "b.pcx"}); });
        const ProgramRun run = pcxconv(dir, {"-o", folder, "a.pcx"});
        other.join();
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(other_run.status, 0) << other_run.err;
        EXPECT_TRUE(holds_png(dir.file(folder + "/a.png")));
        EXPECT_TRUE(holds_png(dir.file(folder + "/b.png")));
    }
}

TEST(PcxconvDcx, ADamagedPageLeavesEveryPageUnwritten) {
    ScratchDir folder;
    Bytes damaged = small_pcx(3);
    damaged.resize(PCX_HEADER_SIZE + 4);
    write_bytes(folder.file("fax.dcx"), dcx_file({small_pcx(1), small_pcx(2), damaged}));
    const Bytes earlier = {'o', 'l', 'd'};
    write_bytes(folder.file("page-1.png"), earlier);
    const ProgramRun run = pcxconv(folder, {"fax.dcx", "page.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: fax.dcx: page 3: cut short or unreadable before the last scan line\n");
    EXPECT_EQ(read_bytes(folder.file("page-1.png")), earlier);
    EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"fax.dcx", "page-1.png"}));

    write_bytes(folder.file("fax.dcx"), dcx_file({small_pcx(1), small_pcx(2), small_pcx(3)}));
    const ProgramRun whole = pcxconv(folder, {"fax.dcx", "page.png"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(holds_png(folder.file("page-1.png")));
    EXPECT_TRUE(holds_png(folder.file("page-3.png")));
}

// A DCX file whose page output would be the DCX file itself.
TEST(PcxconvDcx, APageOutputThatIsTheInputIsRefused) {
    ScratchDir folder;
    const Bytes dcx = dcx_file({small_pcx(1), small_pcx(2)});
    write_bytes(folder.file("scan-2.png"), dcx);
    const ProgramRun run = pcxconv(folder, {"scan-2.png", "scan.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: scan-2.png: is the input itself; choose another output\n");
    EXPECT_EQ(read_bytes(folder.file("scan-2.png")), dcx);
    EXPECT_FALSE(file_exists(folder.file("scan-1.png")));
}

// A batch reads only regular files by name, each at once: a FIFO nobody
// writes, a device and a folder are refused without a wait. A single input
// may be a FIFO, which is read as its writer sends it (tests/pcxconv's
// pipes test); a device other than standard input and a folder are refused.
TEST(PcxconvInputs, ANameThatIsNoRegularFileIsRefusedAtOnce) {
    ScratchDir folder;
    ASSERT_EQ(mkfifo(folder.file("pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.file("folder.png").c_str(), 0700), 0);
    const struct {
        const char* name;
        const char* reason;
    } refusals[] = {
        {"pipe.png", "a FIFO, which pcxconv reads only as standard input (-)"},
        {"/dev/zero", "a device, not a picture file"},
        {"folder.png", "Is a directory"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        ProgramOptions options;
        options.working_dir = folder.path;
        options.environment = {{"PCXIMG_SCREEN", "none"}};
        options.timeout_seconds = 20;
        if (std::string(refusal.name) != "pipe.png") {
            const ProgramRun run = run_program("pcxconv", {refusal.name, "out.pcx"}, options);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, std::string("ERROR: ") + refusal.name + ": " + refusal.reason + "\n");
        }
        const ProgramRun batch = run_program("pcxconv", {"-o", "out", refusal.name}, options);
        EXPECT_EQ(batch.status, 2);
        EXPECT_EQ(batch.err, std::string("ERROR: ") + refusal.name + ": " + refusal.reason + "\n");
    }
    EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"folder.png", "out", "pipe.png"}));
}

// Standard input, as "-", is read whole and then like a file: a PNG and a
// PCX file through a pipe convert as the files do.
TEST(PcxconvInputs, StandardInputConvertsAsTheFileDoes) {
    ScratchDir folder;
    write_png(folder, "in.png", 5);
    write_bytes(folder.file("in.pcx"), small_pcx(6));
    for (const auto& [input, output] : {std::pair{"in.png", "out.pcx"}, std::pair{"in.pcx", "out.png"}}) {
        SCOPED_TRACE(input);
        ASSERT_EQ(pcxconv(folder, {input, std::string("file-") + output}).status, 0);
        const Bytes bytes = read_bytes(folder.file(input));
        const ProgramRun piped = pcxconv(folder, {"-", output}, {}, std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(read_bytes(folder.file(output)), read_bytes(folder.file(std::string("file-") + output)));
    }
    const ProgramRun empty = pcxconv(folder, {"-", "empty.pcx"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "ERROR: standard input: not a picture pcxconv reads\n");
    const ProgramRun batch = pcxconv(folder, {"-o", "out", "-"}, {}, "x");
    EXPECT_EQ(batch.status, 2);
    EXPECT_EQ(batch.err, "ERROR: -: standard input has no name for an output in a folder; convert it alone\n");
}

// A standard input that never ends holds the run only for --timeout.
TEST(PcxconvInputs, AnInputThatNeverEndsStopsAtTheTimeLimit) {
    ScratchDir folder;
    int never_ends[2];
    ASSERT_EQ(pipe(never_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(never_ends[1]);
        dup2(never_ends[0], STDIN_FILENO);
        exec_program(program_path("pcxconv"), {"--timeout", "1", "-", "out.pcx"}, folder.path,
                     {{"PCXIMG_SCREEN", "none"}});
    }
    close(never_ends[0]);
    alarm(30); // a run that hangs ends the test
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    alarm(0);
    close(never_ends[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{});
    const ProgramRun wrong = pcxconv(folder, {"--timeout", "-1", "a.png", "b.pcx"});
    EXPECT_EQ(wrong.err, "ERROR: --timeout -1: give whole seconds from 0 (no limit) to 86400\nTry 'pcxconv --help'.\n");
}

// The adapter of the environment is the emulated PC's, in any case: the
// Hercules adapter has none of the modes, so pcxconv refuses them.
TEST(PcxconvCommandLine, TheHerculesAdapterOfTheEnvironmentHasNoMode) {
    ScratchDir folder;
    write_png(folder, "in.png", 1);
    const struct {
        const char* adapter;
        const char* mode;
        const char* message;
    } cases[] = {
        {"hercules", "13", "the Hercules adapter has no video mode 13"},
        {"HERCULES", "4", "the Hercules adapter has no video mode 4"},
        {"Ega", "19", "the EGA has no video mode 19"},
        {"CGA", "13", "the CGA has no video mode 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.adapter);
        const ProgramRun run =
            run_in_folder("pcxconv", folder.path, {"--mode", c.mode, "in.png", "out.pcx"}, c.adapter);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("ERROR: ") + c.message + "\nTry 'pcxconv --help'.\n");
        EXPECT_FALSE(file_exists(folder.file("out.pcx")));
    }
    const ProgramRun given =
        run_in_folder("pcxconv", folder.path, {"--mode", "13", "--adapter", "vga", "in.png", "out.pcx"}, "hercules");
    EXPECT_EQ(given.status, 0) << "--adapter wins over the environment: " << given.err;
}

} // namespace
