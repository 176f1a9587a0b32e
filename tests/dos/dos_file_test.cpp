// The DOS runtime's buffered streams, heap and fault hook.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "dos/fault_hook.h"
#include "tests/support/full_disk.h"
#include "tests/support/test_files.h"

using namespace pcximg::dos;

namespace {

// Larger than two stream buffers, so every test crosses refills and flushes.
constexpr size_t BIG = 150000;

// Fixture for the stream tests. path is built from dir, so dir has to stay declared first.
// fault_arm takes no stream, so an arming belongs to the whole process, and TearDown clears it
// even when an ASSERT has left the test early; otherwise it would hit a call in a later test.
struct DosFile : testing::Test {
    ScratchDir dir;
    std::string path = dir.file("data.bin");
    void TearDown() override { fault_reset(); }
};

TEST_F(DosFile, BytesPutAndBlocksWrittenReadBackInOrder) {
    const Bytes data = counting_bytes(BIG);
    FileStream* out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // Alternate single bytes and blocks of odd sizes, including one larger than the buffer.
    size_t i = 0;
    const size_t blocks[] = {3, 1000, 70000, 5};
    // Each round puts up to 11 single bytes, then one block. Four rounds write 4 * 11 + 71008 =
    // 71052 bytes, so two cycles reach 142104. The third cycle has 6860 bytes left when the 70000
    // block comes round again, and std::min cuts it to that.
    for (size_t round = 0; i < data.size(); ++round) {
        for (int k = 0; k < 11 && i < data.size(); ++k, ++i) {
            ASSERT_EQ(file_put_byte(out, data[i]), data[i]);
        }
        const size_t block = std::min(blocks[round % 4], data.size() - i);
        ASSERT_EQ(file_write(&data[i], 1, block, out), block);
        i += block;
    }
    ASSERT_EQ(file_close(out), 0);
    ASSERT_EQ(read_bytes(path), data);

    FileStream* in = file_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Bytes back;
    Bytes block(70001);
    while (back.size() < data.size()) {
        for (int k = 0; k < 13; ++k) {
            const int byte = file_get_byte(in);
            // This break leaves only the loop over single bytes. The block read below still runs,
            // and its zero count is what ends the outer loop at the end of the file.
            if (byte == FILE_EOF) {
                break;
            }
            back.push_back(static_cast<uint8_t>(byte));
        }
        const size_t got = file_read(block.data(), 1, back.size() % 3 == 0 ? 70001 : 17, in);
        back.insert(back.end(), block.begin(), block.begin() + static_cast<long>(got));
        // A stream that ends too early would otherwise keep the outer loop turning for ever,
        // because back would never reach the size of data. Leaving here lets the comparison below
        // report the missing bytes.
        if (got == 0) {
            break;
        }
    }
    EXPECT_EQ(back, data);
    EXPECT_EQ(file_get_byte(in), FILE_EOF);
    // Asked twice on purpose: the end of the file must keep being reported, not only on the first
    // call that meets it.
    EXPECT_EQ(file_get_byte(in), FILE_EOF);
    EXPECT_EQ(file_close(in), 0);
}

TEST_F(DosFile, PutByteReturnsTheByteUnsignedSoFFIsNotAFailure) {
    FileStream* out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The result is the byte as an unsigned value. Were it passed back through a signed char, 0xFF
    // would return as -1 and look like an error. Only the low eight bits count, so -1 is stored as
    // 0xFF and 0x1C0 as 0xC0.
    EXPECT_EQ(file_put_byte(out, 0xFF), 0xFF);
    EXPECT_EQ(file_put_byte(out, -1), 0xFF);
    EXPECT_EQ(file_put_byte(out, 0x1C0), 0xC0);
    ASSERT_EQ(file_close(out), 0);
    EXPECT_EQ(read_bytes(path), (Bytes{0xFF, 0xFF, 0xC0}));
}

TEST_F(DosFile, ReadCountsWholeItemsButConsumesThePartialOne) {
    write_bytes(path, counting_bytes(10));
    FileStream* in = file_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    uint8_t items[12];
    // Ten bytes hold two whole items of 4 and a remainder of 2. The count leaves the remainder
    // out, but the stream has moved past it, so the next get finds the end.
    EXPECT_EQ(file_read(items, 4, 3, in), 2u);
    EXPECT_EQ(file_get_byte(in), FILE_EOF);
    EXPECT_EQ(file_read(items, 1, 1, in), 0u);
    // An item size of zero must give a count of zero, which matters to a reader that divides the
    // bytes read by the item size.
    EXPECT_EQ(file_read(items, 0, 5, in), 0u);
    EXPECT_EQ(file_close(in), 0);
}

TEST_F(DosFile, SeekFromStartAndEndAndRefusesPositionsBeforeTheStart) {
    const Bytes data = counting_bytes(BIG);
    write_bytes(path, data);
    FileStream* in = file_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // These two gets put the stream at position 2. The first two cases below are refused seeks,
    // and their expected bytes, data[2] and data[3], show that a refusal leaves the position
    // alone.
    ASSERT_EQ(file_get_byte(in), data[0]);
    ASSERT_EQ(file_get_byte(in), data[1]);

    struct Case {
        long long offset;
        int origin;
        int result;
        int next_byte; // after the seek (FILE_EOF at or beyond the end)
    };
    // The cases run in order on one stream, and each also reads a byte, so the expected byte after
    // a refused seek depends on the case before it. Seeking beyond the end succeeds and the get
    // then reports the end; a later seek back to 7 must clear that condition. From the end, -769
    // means 150000 - 769 = 149231.
    const Case cases[] = {
        {-1, FILE_SEEK_START, -1, data[2]},
        {-static_cast<long long>(BIG) - 1, FILE_SEEK_END, -1, data[3]},
        {100000, FILE_SEEK_START, 0, data[100000]},
        {-static_cast<long long>(BIG), FILE_SEEK_END, 0, data[0]},
        {-769, FILE_SEEK_END, 0, data[BIG - 769]},
        {0, FILE_SEEK_END, 0, FILE_EOF},
        {5, FILE_SEEK_START, 0, data[5]},
        {static_cast<long long>(BIG) + 10, FILE_SEEK_START, 0, FILE_EOF},
        {0, 1, -1, FILE_EOF}, // only the two origins exist
        {7, FILE_SEEK_START, 0, data[7]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        EXPECT_EQ(file_seek(in, c.offset, c.origin), c.result);
        EXPECT_EQ(file_get_byte(in), c.next_byte);
    }
    EXPECT_EQ(file_close(in), 0);
}

TEST_F(DosFile, SeekOnAWritingStreamFlushesFirst) {
    FileStream* out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // These six bytes can still be in the buffer when the seek comes. They have to be written at
    // their old position before it changes, or X would land in the wrong place.
    ASSERT_EQ(file_write("abcdef", 1, 6, out), 6u);
    ASSERT_EQ(file_seek(out, 1, FILE_SEEK_START), 0);
    ASSERT_EQ(file_put_byte(out, 'X'), 'X');
    // The end is that of everything written so far, six bytes, so -1 leads to position 5 and Z
    // replaces the f. X was put at position 1 and did not lengthen the file.
    ASSERT_EQ(file_seek(out, -1, FILE_SEEK_END), 0);
    ASSERT_EQ(file_put_byte(out, 'Z'), 'Z');
    // Seven back from the end of six bytes is position -1. The refused seek must not mark the
    // stream as failed, since the close after it still has to succeed.
    EXPECT_EQ(file_seek(out, -7, FILE_SEEK_END), -1);
    ASSERT_EQ(file_close(out), 0);
    EXPECT_EQ(read_bytes(path), (Bytes{'a', 'X', 'c', 'd', 'e', 'Z'}));
}

TEST_F(DosFile, OpenRefusesMissingFilesDirectoriesAndUnknownModes) {
    EXPECT_EQ(file_open(dir.file("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(file_open(dir.path.c_str(), "rb"), nullptr);
    EXPECT_EQ(file_open(dir.path.c_str(), "wb"), nullptr);
    EXPECT_EQ(file_open(dir.file("missing/inside").c_str(), "wb"), nullptr);
    write_bytes(path, {1, 2, 3});
    // Only the exact strings "rb" and "wb" are used successfully in these tests; near relatives
    // are refused. The read at the end makes sure a refused open has neither emptied nor changed
    // the existing file.
    EXPECT_EQ(file_open(path.c_str(), "r"), nullptr);
    EXPECT_EQ(file_open(path.c_str(), "r+b"), nullptr);
    EXPECT_EQ(file_open(path.c_str(), "ab"), nullptr);
    EXPECT_EQ(read_bytes(path), (Bytes{1, 2, 3}));
}

TEST_F(DosFile, OpenForWritingReplacesTheFileOnlyAtTheClose) {
    const Bytes earlier = counting_bytes(1000);
    write_bytes(path, earlier);
    FileStream* out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The new content is 501 bytes, shorter than the 1000 it replaces, so writing over the old
    // file in place would leave an old tail behind and fail the comparison below.
    ASSERT_EQ(file_write(earlier.data(), 1, 500, out), 500u);
    ASSERT_EQ(file_put_byte(out, 9), 9);
    EXPECT_EQ(read_bytes(path), earlier) << "the earlier file stays while the new one is written";
    ASSERT_EQ(file_close(out), 0);
    Bytes expected(earlier.begin(), earlier.begin() + 500);
    expected.push_back(9);
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"data.bin"}) << "no temporary is left";
}

TEST_F(DosFile, RemoveDeletesAndFailsOnMissingFiles) {
    write_bytes(path, {1});
    EXPECT_EQ(file_remove(path.c_str()), 0);
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(file_remove(path.c_str()), -1);
}

TEST_F(DosFile, WriteFailureOnAFullDiskShowsAtTheFlushAndStays) {
    EXPECT_EQ(with_disk_full_at(0,
                                [&] {
                                    // Small output stays buffered: only the close can tell.
                                    FileStream* small = file_open(path.c_str(), "wb");
                                    // Four bytes fit in the buffer, so the put and the write
                                    // report success although nothing has reached the disk. A
                                    // caller therefore has to check the result of file_close
                                    // before treating the output as saved.
                                    ASSERT_NE(small, nullptr);
                                    EXPECT_EQ(file_put_byte(small, 1), 1);
                                    EXPECT_EQ(file_write("abc", 1, 3, small), 3u);
                                    EXPECT_EQ(file_close(small), FILE_EOF);

                                    // A put that has to flush fails, and so does every later operation.
                                    FileStream* big = file_open(path.c_str(), "wb");
                                    ASSERT_NE(big, nullptr);
                                    size_t puts = 0;
                                    while (file_put_byte(big, 0x55) != FILE_EOF) {
                                        // The count is raised inside the assertion, so a stream
                                        // that never reports the full disk stops the test after
                                        // BIG puts instead of looping for ever.
                                        ASSERT_LT(++puts, BIG) << "the put that flushes never failed";
                                    }
                                    // More than 1000 successful puts show that the error came from
                                    // flushing a filled buffer and not from the first put.
                                    EXPECT_GT(puts, 1000u);
                                    EXPECT_EQ(file_put_byte(big, 0x55), FILE_EOF);
                                    EXPECT_EQ(file_write("abc", 1, 3, big), 0u);
                                    EXPECT_EQ(file_close(big), FILE_EOF);

                                    // A block write larger than the buffer reports the shortfall itself.
                                    FileStream* block = file_open(path.c_str(), "wb");
                                    ASSERT_NE(block, nullptr);
                                    const Bytes data = counting_bytes(BIG);
                                    // BIG / 3 is 50000 items of 3 bytes. The block does not fit in
                                    // the buffer, so part of it has to go to the disk during this
                                    // call, and the count must come back lower than 50000.
                                    EXPECT_LT(file_write(data.data(), 3, BIG / 3, block), BIG / 3);
                                    EXPECT_EQ(file_close(block), FILE_EOF);
                                    EXPECT_FALSE(file_exists(path)) << "a failed stream never takes its name";
                                }),
              0);
}

// The process may not grow a file beyond the limit; with SIGXFSZ ignored the
// write fails with EFBIG, which must reach the caller as a failed put.
TEST_F(DosFile, FileSizeLimitFailsThePutThatFlushes) {
    // The size limit and the ignored signal apply to the whole process, and a lowered hard limit
    // cannot normally be raised again, so they are set in a child. The child reports through its
    // exit code: 0 for the expected failure, 10 for a failed open, 11 for puts that never fail, 12
    // for a close that hides the error.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileStream* out = file_open(path.c_str(), "wb");
        if (out == nullptr) {
            _exit(10);
        }
        size_t puts = 0;
        while (file_put_byte(out, 1) != FILE_EOF) {
            if (++puts > BIG) {
                _exit(11);
            }
        }
        // The failed put must also make the close fail. _exit ends the child without running
        // destructors or the rest of the test program, which belong to the parent.
        _exit(file_close(out) == FILE_EOF ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, SIGXFSZ for instance, has no exit code, so this is checked
    // before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DosFile, ReadsAFifoAsAStreamAndCannotSeekIt) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const Bytes data = counting_bytes(BIG);
    // Opening a FIFO for writing blocks until a reader opens it, and BIG bytes are more than a
    // pipe normally holds, so the writer needs a thread of its own while the test reads.
    std::thread writer([&] {
        const int out = open(path.c_str(), O_WRONLY);
        if (out < 0) {
            return;
        }
        // Chunks of 999 bytes do not line up with powers of two. The last one starts at 149850 and
        // holds the remaining 150 bytes.
        for (size_t i = 0; i < data.size(); i += 999) {
            [[maybe_unused]] const ssize_t put = write(out, &data[i], std::min<size_t>(999, data.size() - i));
        }
        close(out);
    });
    FileStream* in = file_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    Bytes back;
    // Both origins must be refused, even a seek to the position the stream is already at. No byte
    // may be lost by trying, which the comparison of back with data proves at the end.
    EXPECT_EQ(file_seek(in, 0, FILE_SEEK_START), -1);
    EXPECT_EQ(file_seek(in, -769, FILE_SEEK_END), -1);
    Bytes head(100);
    ASSERT_EQ(file_read(head.data(), 100, 1, in), 1u);
    back = head;
    for (int byte; (byte = file_get_byte(in)) != FILE_EOF;) {
        back.push_back(static_cast<uint8_t>(byte));
        // Tries the seek again in mid-stream, after 5000 bytes. A refusal that threw away buffered
        // input would leave a gap in back, because a FIFO cannot deliver those bytes twice.
        if (back.size() == 5000) {
            EXPECT_EQ(file_seek(in, 0, FILE_SEEK_START), -1);
        }
    }
    // The end of the data is seen only once the writer has closed its side, so the join comes
    // after the reading loop. Joining earlier could block for ever on a full pipe.
    writer.join();
    EXPECT_EQ(file_close(in), 0);
    EXPECT_EQ(back, data);
}

// Arms `kind` for the nth call and runs `calls` until one fails; returns the
// number of the failing call (0 when none failed within `most`).
template <typename Call>
long long failing_call(FaultKind kind, long long n, long long most, Call call) {
    // Arming happens here, so whatever the caller did before is not counted. The returned number
    // equals n only if call makes exactly one counted operation each time and returns false for a
    // failure alone.
    fault_arm(kind, n);
    for (long long i = 1; i <= most; ++i) {
        if (!call(i)) {
            return i;
        }
    }
    return 0;
}

TEST_F(DosFile, GetByteFaultHitsExactlyTheArmedCallAcrossRefills) {
    const Bytes data = counting_bytes(BIG);
    write_bytes(path, data);
    FileStream* in = file_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Start part-way into a full buffer, so the fast path has bytes at arming.
    ASSERT_EQ(file_get_byte(in), data[0]);
    // The points lie at the very start, on both sides of 65536, at 131072 and just after it, and
    // near the end of the data. A count kept per buffer instead of per call would be off at some
    // of them.
    const long long arming_points[] = {1, 2, 3, 65534, 65535, 65536, 65537, 131072, 131073, 149000};
    for (long long n : arming_points) {
        SCOPED_TRACE(n);
        // Every round starts again from position 1, and the get that follows comes before the
        // arming. The nth counted call therefore stands at data[n + 1]: for n = 3, data[2] and
        // data[3] are delivered and data[4] is the byte that fails.
        ASSERT_EQ(file_seek(in, 1, FILE_SEEK_START), 0);
        ASSERT_EQ(file_get_byte(in), data[1]);
        size_t at = 2;
        const long long failed = failing_call(FAULT_FILE_GET_BYTE, n, BIG, [&](long long) {
            const int byte = file_get_byte(in);
            if (byte == FILE_EOF) {
                return false;
            }
            EXPECT_EQ(byte, data[at]);
            ++at;
            return true;
        });
        EXPECT_EQ(failed, n);
        EXPECT_TRUE(fault_fired(FAULT_FILE_GET_BYTE));
        // One failure per arming: the byte that failed is delivered next.
        EXPECT_EQ(file_get_byte(in), data[at]);
    }
    EXPECT_EQ(file_close(in), 0);
}

TEST_F(DosFile, GetByteFaultCountsCallsOfEveryStreamTogether) {
    const Bytes data = counting_bytes(BIG);
    write_bytes(path, data);
    for (long long n : {1LL, 2LL, 7LL, 100LL, 70001LL, 131074LL}) {
        SCOPED_TRACE(n);
        FileStream* a = file_open(path.c_str(), "rb");
        FileStream* b = file_open(path.c_str(), "rb");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Uneven interleaving: two from a, one from b; block reads do not count.
        uint8_t skipped[3];
        // An end of file would look like the fault, so neither stream may run out first. At n =
        // 131074 stream a has had about 87400 gets, and b about 43700 plus 393 bytes from block
        // reads, both well below 150000.
        const long long failed =
            failing_call(FAULT_FILE_GET_BYTE, n, 2 * static_cast<long long>(BIG), [&](long long i) {
                if (i % 1000 == 0) {
                    file_read(skipped, 1, 3, b);
                }
                return file_get_byte(i % 3 == 0 ? b : a) != FILE_EOF;
            });
        EXPECT_EQ(failed, n);
        EXPECT_EQ(file_close(a), 0);
        EXPECT_EQ(file_close(b), 0);
    }
}

TEST_F(DosFile, PutByteFaultHitsTheArmedCallAndFailsTheStream) {
    for (long long n : {1LL, 2LL, 65536LL, 65537LL, 131073LL}) {
        SCOPED_TRACE(n);
        FileStream* out = file_open(path.c_str(), "wb");
        FileStream* other = file_open(dir.file("other.bin").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(file_put_byte(out, 1), 1); // before the arming: not counted
        // Odd calls go to out and even ones to other, so the parity of n tells which stream takes
        // the fault. The two share one count: n = 65537 falls on out after 32768 successful puts
        // to each.
        const long long failed =
            failing_call(FAULT_FILE_PUT_BYTE, n, 2 * static_cast<long long>(BIG),
                         [&](long long i) { return file_put_byte(i % 2 == 0 ? other : out, 0x5A) != FILE_EOF; });
        EXPECT_EQ(failed, n);
        FileStream* broken = n % 2 == 0 ? other : out;
        FileStream* intact = n % 2 == 0 ? out : other;
        // The fault fires once per arming, so this failure comes from the stream remembering its
        // error. The other stream must be unaffected, and its close must still succeed.
        EXPECT_EQ(file_put_byte(broken, 1), FILE_EOF);
        EXPECT_EQ(file_put_byte(intact, 1), 1);
        EXPECT_EQ(file_close(broken), FILE_EOF);
        EXPECT_EQ(file_close(intact), 0);
    }
}

TEST_F(DosFile, EveryOtherKindFailsAtTheArmedCallOnly) {
    write_bytes(path, counting_bytes(1000));
    struct Case {
        FaultKind kind;
        // A plain function pointer is enough because the lambdas capture nothing; the path is
        // handed in as an argument. Each call makes one operation of its own kind, so the third
        // call is the one that meets the fault.
        bool (*call)(const std::string& path); // true when the call succeeded
    };
    const Case cases[] = {
        {FAULT_FILE_OPEN,
         [](const std::string& p) {
             FileStream* s = file_open(p.c_str(), "rb");
             return s != nullptr && file_close(s) == 0;
         }},
        {FAULT_FILE_SEEK,
         [](const std::string& p) {
             FileStream* s = file_open(p.c_str(), "rb");
             const bool ok = file_seek(s, 10, FILE_SEEK_START) == 0 && file_get_byte(s) != FILE_EOF;
             // The close comes first in the expression, so the stream is released even when ok is
             // false. With the operands swapped, a failed seek would skip the close and leak the
             // stream.
             return file_close(s) == 0 && ok;
         }},
        {FAULT_FILE_READ,
         [](const std::string& p) {
             FileStream* s = file_open(p.c_str(), "rb");
             uint8_t item[4];
             const bool ok = file_read(item, 4, 1, s) == 1;
             return file_close(s) == 0 && ok;
         }},
        {FAULT_FILE_WRITE,
         [](const std::string& p) {
             FileStream* s = file_open((p + ".out").c_str(), "wb");
             const bool ok = file_write("ab", 2, 1, s) == 1;
             return file_close(s) == 0 && ok;
         }},
        {FAULT_FILE_CLOSE, [](const std::string& p) { return file_close(file_open(p.c_str(), "rb")) == 0; }},
        {FAULT_FILE_REMOVE,
         [](const std::string& p) {
             // The file is made anew for each call because a successful remove has taken the one
             // before. Without it, the later calls would fail for lack of a file and not because
             // of the fault.
             write_bytes(p + ".gone", {1});
             return file_remove((p + ".gone").c_str()) == 0;
         }},
        {FAULT_HEAP_ALLOC,
         [](const std::string&) {
             void* block = heap_alloc(10);
             heap_free(block);
             return block != nullptr;
         }},
        {FAULT_HEAP_ALLOC,
         [](const std::string&) {
             void* block = heap_alloc_zeroed(2, 5);
             heap_free(block);
             return block != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fault_kind_name(c.kind));
        // Taken before the arming and compared after the five calls, so a block left allocated on
        // the failing path shows up as a difference.
        const long long blocks = heap_blocks_in_use();
        fault_arm(c.kind, 3);
        std::vector<bool> passed;
        for (int call = 0; call < 5; ++call) {
            passed.push_back(c.call(path));
        }
        EXPECT_EQ(passed, (std::vector<bool>{true, true, false, true, true}));
        EXPECT_TRUE(fault_fired(c.kind));
        EXPECT_EQ(heap_blocks_in_use(), blocks);
        fault_reset();
    }
}

// A close that returns FILE_EOF has still ended the life of the stream, so a caller must neither
// use it again nor close it a second time.
TEST_F(DosFile, FailedCloseStillReleasesTheStream) {
    FileStream* out = file_open(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(file_put_byte(out, 7), 7);
    fault_arm(FAULT_FILE_CLOSE, 1);
    EXPECT_EQ(file_close(out), FILE_EOF); // the sanitizer build reports a leak if not released
    EXPECT_TRUE(fault_fired(FAULT_FILE_CLOSE));
}

TEST(DosHeap, CountsBlocksAndRefusesOverflowingSizes) {
    const long long start = heap_blocks_in_use();
    // A request for zero bytes still returns a real block that is counted and has to be freed, so
    // null can be kept for failure.
    void* a = heap_alloc(0);
    void* b = heap_alloc_zeroed(100, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap_blocks_in_use(), start + 2);
    const uint8_t* zeroed = static_cast<const uint8_t*>(b);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(zeroed[i], 0);
    }
    // The product exceeds SIZE_MAX and would wrap if simply multiplied. Both argument orders are
    // tried, so the check cannot depend on which factor is the large one. The refused requests
    // must not raise the block count either.
    EXPECT_EQ(heap_alloc_zeroed(SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(heap_alloc_zeroed(3, SIZE_MAX / 2), nullptr);
    // Freeing null must leave the count alone; if it were lowered, the last comparison with start
    // would be one short.
    heap_free(nullptr);
    heap_free(a);
    heap_free(b);
    EXPECT_EQ(heap_blocks_in_use(), start);
}

TEST(FaultHook, ArmsFromTheEnvironmentOrExplainsTheSetting) {
    struct Case {
        const char* value; // null: unset
        int result;
        FaultKind kind; // armed kind when result is 1 and value set
    };
    // FAULT_KIND_COUNT in the last column stands for no armed kind. The refused values cover an
    // unknown name, a missing or non-numeric count, signs, trailing characters, a number too large
    // for 64 bits, the wrong letter case and an empty setting, which is not the same as an unset
    // one.
    const Case cases[] = {
        {nullptr, 1, FAULT_KIND_COUNT},
        {"heap_alloc:2", 1, FAULT_HEAP_ALLOC},
        {"file_put_byte:2", 1, FAULT_FILE_PUT_BYTE},
        {"file_remove:2", 1, FAULT_FILE_REMOVE},
        {"heap_alloc:0", 1, FAULT_KIND_COUNT}, // 0 disarms
        {"heap:1", 0, FAULT_KIND_COUNT},
        {"heap_alloc", 0, FAULT_KIND_COUNT},
        {"heap_alloc:", 0, FAULT_KIND_COUNT},
        {"heap_alloc:x", 0, FAULT_KIND_COUNT},
        {"heap_alloc:-1", 0, FAULT_KIND_COUNT},
        {"heap_alloc:+1", 0, FAULT_KIND_COUNT},
        {"heap_alloc:1x", 0, FAULT_KIND_COUNT},
        {"heap_alloc:99999999999999999999", 0, FAULT_KIND_COUNT},
        {"HEAP_ALLOC:1", 0, FAULT_KIND_COUNT},
        {"", 0, FAULT_KIND_COUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        // Clears what the previous case armed; otherwise a refused setting would seem to have
        // armed something.
        fault_reset();
        if (c.value == nullptr) {
            unsetenv("PCXIMG_FAULT");
        } else {
            setenv("PCXIMG_FAULT", c.value, 1);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(fault_arm_from_environment(), c.result);
        const std::string message = testing::internal::GetCapturedStderr();
        if (c.result == 0) {
            // rfind with start position 0 matches only at the beginning, so this checks the prefix
            // of the message. The loop below requires the name of each kind in the text as well,
            // so a new kind has to appear there too.
            EXPECT_EQ(message.rfind("ERROR: PCXIMG_FAULT must be KIND:N", 0), 0u) << message;
            for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
                EXPECT_NE(message.find(fault_kind_name(static_cast<FaultKind>(kind))), std::string::npos);
            }
            EXPECT_EQ(message.back(), '\n');
        } else {
            EXPECT_EQ(message, "");
        }
        // Every kind is checked, not just the named one, so a setting that arms a second kind
        // fails. A kind that is not armed reads as -1, and "heap_alloc:2" gives 1 for heap_alloc.
        for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
            const long long expected = kind == c.kind ? 1 : -1; // "kind:2": one call passes first
            EXPECT_EQ(fault_calls_before_failure(static_cast<FaultKind>(kind)), expected) << kind;
        }
    }
    // This test has no fixture to tidy up after it, so the variable and the arming are cleared by
    // hand before other tests run in the same process.
    unsetenv("PCXIMG_FAULT");
    fault_reset();
}

} // namespace
