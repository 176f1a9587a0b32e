// Files written "wb" by the DOS runtime replace their name in one step:
// what each kind of existing name gets, what every way of failing leaves
// (the earlier file byte for byte, no temporary), long names, the earlier
// file's permissions, and two writers of one name. Each case runs with
// unnamed temporaries (O_TMPFILE) and with named ones, as on a file system
// without unnamed files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos_file.h"
#include "dos/fault_hook.h"
#include "dos/output_file.h"
#include "tests/support/full_disk.h"
#include "tests/support/test_files.h"

using namespace pcximg::dos;

namespace {

const Bytes EARLIER = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
const Bytes NEW_BYTES(100000, 0x5A); // more than one stream buffer

struct ReplaceInOneStep : ::testing::TestWithParam<bool> {
    ScratchDir dir;
    std::string path = dir.file("MIRVANTO.PCX");
    void SetUp() override { output_allow_unnamed(GetParam()); }
    void TearDown() override {
        fault_reset();
        output_allow_unnamed(1);
    }
    // Only the names the test made itself are in the folder.
    void expect_no_temporary(const std::vector<std::string>& names) {
        EXPECT_EQ(folder_entries(dir.path), names) << "a temporary was left";
    }
};

FileStream* open_and_write(const std::string& path) {
    FileStream* stream = file_open(path.c_str(), "wb");
    if (stream != nullptr) {
        EXPECT_EQ(file_write(NEW_BYTES.data(), 1, NEW_BYTES.size(), stream), NEW_BYTES.size());
    }
    return stream;
}

TEST_P(ReplaceInOneStep, TheNameHoldsTheEarlierFileUntilTheClose) {
    write_bytes(path, EARLIER);
    FileStream* stream = open_and_write(path);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_bytes(path), EARLIER);
    const std::vector<std::string> while_writing = folder_entries(dir.path);
    if (GetParam()) {
        EXPECT_EQ(while_writing, std::vector<std::string>{"MIRVANTO.PCX"}) << "the temporary has no name";
    } else {
        ASSERT_EQ(while_writing.size(), 2u);
        EXPECT_EQ(while_writing[0].rfind(".pcximg-", 0), 0u) << while_writing[0];
        EXPECT_EQ(while_writing[0].size(), 14u);
    }
    ASSERT_EQ(file_close(stream), 0);
    EXPECT_EQ(read_bytes(path), NEW_BYTES);
    expect_no_temporary({"MIRVANTO.PCX"});

    const std::string fresh = dir.file("fresh.pcx");
    stream = open_and_write(fresh);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(file_exists(fresh)) << "the new name appears only at the close";
    ASSERT_EQ(file_close(stream), 0);
    EXPECT_EQ(read_bytes(fresh), NEW_BYTES);
}

TEST_P(ReplaceInOneStep, EveryFailureLeavesTheEarlierFileAndNoTemporary) {
    struct Case {
        const char* what;
        std::function<bool(FileStream*)> fail; // true when the stream's end must report a failure
    };
    const Case cases[] = {
        {"a failed block write",
         [](FileStream* s) {
             fault_arm(FAULT_FILE_WRITE, 1);
             return file_write("x", 1, 1, s) == 0 && file_close(s) == FILE_EOF;
         }},
        {"a failed put",
         [](FileStream* s) {
             fault_arm(FAULT_FILE_PUT_BYTE, 1);
             return file_put_byte(s, 1) == FILE_EOF && file_close(s) == FILE_EOF;
         }},
        {"a failed close",
         [](FileStream* s) {
             fault_arm(FAULT_FILE_CLOSE, 1);
             return file_close(s) == FILE_EOF;
         }},
        {"a discard", [](FileStream* s) { return file_discard(s) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(path, EARLIER);
        FileStream* stream = open_and_write(path);
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(c.fail(stream));
        fault_reset();
        EXPECT_EQ(read_bytes(path), EARLIER);
        expect_no_temporary({"MIRVANTO.PCX"});
    }
    // A full disk: the bytes that do not fit fail the close.
    EXPECT_EQ(with_disk_full_at(50000,
                                [&] {
                                    FileStream* stream = file_open(path.c_str(), "wb");
                                    ASSERT_NE(stream, nullptr);
                                    for (int block = 0; block < 2; ++block) {
                                        ASSERT_EQ(file_write(NEW_BYTES.data(), 1, 30000, stream), 30000u)
                                            << "still buffered";
                                    }
                                    EXPECT_EQ(file_close(stream), FILE_EOF);
                                    EXPECT_EQ(errno, EFBIG);
                                }),
              0);
    EXPECT_EQ(read_bytes(path), EARLIER);
    expect_no_temporary({"MIRVANTO.PCX"});
}

// A commit that fails removes the temporary, named or not: the name became
// a link to the earlier file (refused), or a folder (the rename fails),
// while the file was written. What the name leads to is left as it is.
TEST_P(ReplaceInOneStep, ACommitThatFailsLeavesNoTemporary) {
    write_bytes(path, EARLIER);
    FileStream* stream = open_and_write(path);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(rename(path.c_str(), dir.file("aside").c_str()), 0);
    ASSERT_EQ(symlink("aside", path.c_str()), 0);
    errno = 0;
    EXPECT_EQ(file_close(stream), FILE_EOF);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_bytes(dir.file("aside")), EARLIER);
    expect_no_temporary({"MIRVANTO.PCX", "aside"});

    ASSERT_EQ(std::remove(path.c_str()), 0);
    OutputFile* file = output_open(path.c_str(), OUTPUT_DEVICES_IN_PLACE);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(write(output_descriptor(file), "new", 3), 3);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    write_bytes(path + "/inside", EARLIER);
    errno = 0;
    EXPECT_EQ(output_commit(file), 0);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(read_bytes(path + "/inside"), EARLIER);
    expect_no_temporary({"MIRVANTO.PCX", "aside"});
}

// Anything but a regular file is refused without being opened: a FIFO that
// nobody reads would otherwise block, a link would be written through.
TEST_P(ReplaceInOneStep, ANameThatIsNotARegularFileIsRefusedUntouched) {
    write_bytes(dir.file("target"), EARLIER);
    const std::string link = dir.file("link");
    const std::string dangling = dir.file("dangling");
    const std::string fifo = dir.file("fifo");
    const std::string folder = dir.file("folder");
    ASSERT_EQ(symlink(dir.file("target").c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(dir.file("nothing").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    alarm(20); // a FIFO that blocks the open ends the test instead of hanging it
    for (const std::string& name : {link, dangling, fifo, folder, std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        struct stat before = {};
        ASSERT_EQ(lstat(name.c_str(), &before), 0);
        errno = 0;
        EXPECT_EQ(file_open(name.c_str(), "wb"), nullptr);
        EXPECT_TRUE(errno == EEXIST || errno == EISDIR) << std::strerror(errno);
        struct stat after = {};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    alarm(0);
    EXPECT_EQ(read_bytes(dir.file("target")), EARLIER);
    EXPECT_FALSE(file_exists(dir.file("nothing")));
    expect_no_temporary({"dangling", "fifo", "folder", "link", "target"});
}

// The temporary's name is short, so every name that fits the file system
// can be written; a name one byte too long fails as the system says.
TEST_P(ReplaceInOneStep, EveryNameWithinTheLimitCanBeWritten) {
    const long limit = pathconf(dir.path.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    const std::string longest = dir.file(std::string(static_cast<size_t>(limit), 'n'));
    write_bytes(longest, EARLIER);
    FileStream* stream = open_and_write(longest);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(file_close(stream), 0);
    EXPECT_EQ(read_bytes(longest), NEW_BYTES);
    errno = 0;
    EXPECT_EQ(file_open((longest + "n").c_str(), "wb"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    expect_no_temporary({std::string(static_cast<size_t>(limit), 'n')});
}

TEST_P(ReplaceInOneStep, TheReplacedFileKeepsTheEarlierPermissions) {
    const mode_t mask = umask(022);
    write_bytes(path, EARLIER);
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    FileStream* stream = open_and_write(path);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(file_close(stream), 0);
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0604u);
    const std::string fresh = dir.file("fresh.pcx");
    stream = open_and_write(fresh);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(file_close(stream), 0);
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u) << "a new file gets the usual permissions";
    umask(mask);
}

// Two writers of one name: the later close wins, and what it leaves is
// whole, never one writer's start with the other's end.
TEST_P(ReplaceInOneStep, TwoWritersOfOneNameLeaveOneWholeFile) {
    write_bytes(path, EARLIER);
    FileStream* first = file_open(path.c_str(), "wb");
    FileStream* second = file_open(path.c_str(), "wb");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Bytes other(70000, 0xA5);
    ASSERT_EQ(file_write(NEW_BYTES.data(), 1, 1000, first), 1000u);
    ASSERT_EQ(file_write(other.data(), 1, other.size(), second), other.size());
    ASSERT_EQ(file_write(NEW_BYTES.data() + 1000, 1, NEW_BYTES.size() - 1000, first), NEW_BYTES.size() - 1000);
    ASSERT_EQ(file_close(second), 0);
    EXPECT_EQ(read_bytes(path), other);
    ASSERT_EQ(file_close(first), 0);
    EXPECT_EQ(read_bytes(path), NEW_BYTES);
    expect_no_temporary({"MIRVANTO.PCX"});
}

// A folder nothing may be created in, even by root: the open fails and
// nothing changes.
TEST_P(ReplaceInOneStep, AFolderThatCannotBeWrittenFailsTheOpen) {
    EXPECT_EQ(file_open("/proc/self/MIRVANTO.PCX", "wb"), nullptr);
    if (geteuid() != 0) {
        write_bytes(path, EARLIER);
        ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
        EXPECT_EQ(file_open(path.c_str(), "wb"), nullptr);
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        EXPECT_EQ(read_bytes(path), EARLIER);
        expect_no_temporary({"MIRVANTO.PCX"});
    }
}

// A signal that ends the program while a file is being written removes a
// named temporary before the program ends as the signal would end it.
TEST_P(ReplaceInOneStep, ASignalThatEndsTheProgramLeavesNoTemporary) {
    write_bytes(path, EARLIER);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal_number));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            signal(signal_number, SIG_DFL);
            FileStream* stream = open_and_write(path);
            if (stream == nullptr || write(ready[1], "w", 1) != 1) {
                _exit(1);
            }
            pause();
            _exit(2);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_EQ(folder_entries(dir.path).size(), GetParam() ? 1u : 2u) << "the temporary while writing";
        kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        EXPECT_EQ(read_bytes(path), EARLIER);
        expect_no_temporary({"MIRVANTO.PCX"});
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ReplaceInOneStep, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("unnamed") : std::string("named");
                         });

// The policy of the PNG screen: a device or FIFO named by the user, also
// through a link, is written as it is and never replaced.
TEST(OutputInPlace, ADeviceOrFifoIsWrittenAsItIs) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string link = dir.file("to-null");
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    for (const std::string& name : {fifo, link, std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        OutputFile* file = output_open(name.c_str(), OUTPUT_DEVICES_IN_PLACE);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(write(output_descriptor(file), "png", 3), 3);
        EXPECT_EQ(output_commit(file), 1);
    }
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 3);
    close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    errno = 0;
    EXPECT_EQ(output_open(dir.path.c_str(), OUTPUT_DEVICES_IN_PLACE), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"fifo", "to-null"}));
}

} // namespace
