// capture_to_file: the file it writes, and what is left after every way it
// can fail (the earlier file as it was, no temporary, nothing allocated).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "dos/dos_file.h"
#include "pcximg/screen/palette_capture.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/full_disk.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// A captured file taken apart. ok is true only when the header could be read and every requested
// line decoded, so the tests assert it before they look at the other fields.
struct Captured {
    bool ok = false;
    PcxHeader header{};
    std::vector<Bytes> lines;
    Bytes rest; // whatever follows the lines
};

// Reads a captured file back: the header, `line_count` lines of the length
// the header gives, and the bytes behind them.
Captured read_capture(const std::string& path, int line_count) {
    Captured file;
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        return file;
    }
    if (read_header(image)) {
        file.header = image->header;
        const int32_t length = pcx_line_length(&image->header);
        file.ok = true;
        for (int y = 0; y < line_count && file.ok; y++) {
            Bytes line(static_cast<size_t>(length));
            file.ok = decode_line(image, line.data(), length) == 1;
            file.lines.push_back(line);
        }
        // Reading goes on from where the last line ended. For mode 19 this collects the marker and
        // the palette; for the other modes the tests expect nothing here. The value stays an int
        // until it has been compared with FILE_EOF.
        for (int byte = file_get_byte(image->stream); byte != FILE_EOF; byte = file_get_byte(image->stream)) {
            file.rest.push_back(static_cast<uint8_t>(byte));
        }
    }
    EXPECT_EQ(image_close(image), 1);
    return file;
}

// Uses INT 10h, AX=1010h, which takes the register number in BX, red in DH, green in CH and blue
// in CL. set_dac(5, 63, 0, 32) passes DX=3F00h and CX=0020h.
void set_dac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    Int10Registers call{};
    call.ah = 0x10;
    call.al = 0x10;
    call.bl = index;
    call.dx = static_cast<uint16_t>(red << 8);
    call.cx = static_cast<uint16_t>(green << 8 | blue);
    int10_call(&call);
}

// Reads the whole DAC back with INT 10h, AX=1017h: CX registers starting at BX, which the
// initializer left at 0. Each register gives three bytes, red, green, blue, with values from 0 to
// 63.
Bytes dac_contents() {
    Bytes dac(PCX_TRAILER_PALETTE_SIZE);
    Int10Registers call{};
    call.ah = 0x10;
    call.al = 0x17;
    call.cx = PCX_TRAILER_COLOURS;
    call.es = host_pointer(dac.data());
    int10_call(&call);
    return dac;
}

// The size a full-screen request asks for, not the size of the mode. Modes with smaller screens,
// such as 320 x 200 in mode 4, rely on the capture to clamp 640 x 480 to what they have.
int16_t full_width(int16_t mode) { return mode == HERCULES_MODE ? 720 : 640; }
int16_t full_height(int16_t mode) { return mode == HERCULES_MODE ? 348 : 480; }

using CaptureFile = CaptureTest;

TEST_F(CaptureFile, FullScreenFileHoldsHeaderEveryLineAndTheTrailerOfMode19) {
    struct Case {
        CardKind adapter;
        int16_t mode;
    };
    const Case cases[] = {
        {CARD_VGA, 18},
        {CARD_VGA, 19},
        {CARD_VGA, 17},
        {CARD_VGA, 13},
        {CARD_VGA, 14},
        {CARD_EGA, 15},
        {CARD_EGA, 16},
        {CARD_CGA, 4},
        {CARD_CGA, 5},
        {CARD_CGA, 6},
        {CARD_HERCULES, HERCULES_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode);
        power_on_in_mode(c.adapter, c.mode);
        if (c.mode == 19) {
            set_dac(5, 63, 0, 32);
        }
        const std::vector<Bytes> screen = fill_screen(c.mode, 7u + static_cast<uint32_t>(c.mode));
        const std::string path = dir.file("MIRVANTO.PCX");
        ASSERT_EQ(capture_to_file(path.c_str(), c.mode, 0, full_width(c.mode), full_height(c.mode)), 1);
        const Captured file = read_capture(path, static_cast<int>(screen.size()));
        ASSERT_TRUE(file.ok);
        const ScreenShape shape = screen_shape(c.mode);
        EXPECT_EQ(pcx_get16(file.header.x_max), shape.width - 1);
        EXPECT_EQ(pcx_get16(file.header.y_max), shape.height - 1);
        EXPECT_EQ(file.header.plane_count, shape.planes);
        EXPECT_EQ(pcx_get16(file.header.bytes_per_line), shape.plane_bytes);
        EXPECT_EQ(file.header.version, 5);
        for (size_t y = 0; y < screen.size(); y++) {
            ASSERT_EQ(file.lines[y], screen[y]) << "line " << y;
        }
        if (c.mode == 19) {
            // The size has to be asserted before the indexing below. The marker comes first, so
            // palette byte i sits at rest[1 + i], and each DAC value is stored times four: 63
            // becomes 252 and 32 becomes 128.
            ASSERT_EQ(file.rest.size(), static_cast<size_t>(PCX_TRAILER_SIZE));
            EXPECT_EQ(file.rest[0], PCX_TRAILER_MARKER);
            EXPECT_EQ(file.rest[1 + 15], 252);
            EXPECT_EQ(file.rest[1 + 16], 0);
            EXPECT_EQ(file.rest[1 + 17], 128);
            const Bytes dac = dac_contents();
            for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; i++) {
                ASSERT_EQ(file.rest[1 + i], static_cast<uint8_t>(dac[i] * 4)) << "trailer byte " << i;
            }
        } else {
            EXPECT_TRUE(file.rest.empty()) << file.rest.size() << " bytes after the lines";
        }
    }
}

TEST_F(CaptureFile, EachScreenLineIsEncodedOnItsOwn) {
    // A blank line of 320 bytes is five runs of 63 and one of 5, twelve bytes,
    // also when its four planes follow each other; no run joins two lines.
    struct Case {
        int16_t mode;
        int16_t height;
        size_t size;
    };
    const Case cases[] = {
        {18, 480, 128 + 480 * 12},
        {19, 480, 128 + 200 * 12 + PCX_TRAILER_SIZE},
        {18, 1, 128 + 12},
        {19, 1, 128 + 12 + PCX_TRAILER_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " height " << c.height);
        // Setting the mode leaves the screen blank, and no fill_screen follows, so every line
        // holds 320 zero bytes: four planes of 80 in mode 18, 320 pixels in mode 19.
        power_on_in_mode(CARD_VGA, c.mode);
        const std::string path = dir.file("blank.pcx");
        ASSERT_EQ(capture_to_file(path.c_str(), c.mode, 0, 640, c.height), 1);
        const Bytes bytes = read_bytes(path);
        ASSERT_EQ(bytes.size(), c.size);
        // A byte with its two top bits set carries a run length in the low six: 0xFF is a run of
        // 63 and 0xC5 a run of 5, each followed by the value 0. 5 * 63 + 5 = 320.
        const Bytes blank_line = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC5, 0};
        EXPECT_EQ(Bytes(bytes.begin() + 128, bytes.begin() + 140), blank_line);
    }
}

// 632 pixels are 79 bytes, but a PCX line has an even length, so bytes_per_line is 80 and byte 79
// is padding. It must be 0xFF and not the screen byte found at that column.
TEST_F(CaptureFile, NarrowCaptureCarriesPaddingIntoTheFile) {
    power_on_in_mode(CARD_VGA, 17);
    fill_screen(17, 99);
    const std::string path = dir.file("narrow.pcx");
    ASSERT_EQ(capture_to_file(path.c_str(), 17, 0, 632, 3), 1);
    const Captured file = read_capture(path, 3);
    ASSERT_TRUE(file.ok);
    EXPECT_TRUE(file.rest.empty());
    EXPECT_EQ(pcx_get16(file.header.bytes_per_line), 80);
    for (const Bytes& line : file.lines) {
        EXPECT_EQ(line[79], 0xFF);
    }
}

TEST_F(CaptureFile, RefusedRequestLeavesAnEarlierFileAsItWas) {
    for (const RefusedCapture& c : REFUSED_CAPTURES) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page << " size " << c.width << " x "
                                        << c.height);
        const std::string path = dir.file("MIRVANTO.PCX");
        write_bytes(path, Bytes(300, 0x42));
        // Starts as OK, so the reason compared below must have been stored by the call. The second
        // call leaves the status argument out and must be refused just the same.
        Status status = Status::OK;
        EXPECT_EQ(capture_to_file(path.c_str(), c.mode, c.page, c.width, c.height, &status), 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(read_bytes(path), Bytes(300, 0x42));
        const std::string fresh = dir.file("fresh.pcx");
        EXPECT_EQ(capture_to_file(fresh.c_str(), c.mode, c.page, c.width, c.height), 0);
        EXPECT_FALSE(file_exists(fresh));
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"MIRVANTO.PCX"}) << "no temporary is left";
    }
}

TEST_F(CaptureFile, FileThatCannotBeCreatedChangesNothing) {
    const std::string path = dir.file("missing/MIRVANTO.PCX");
    Status status = Status::OK;
    EXPECT_EQ(capture_to_file(path.c_str(), 18, 0, 640, 480, &status), 0);
    EXPECT_EQ(status, Status::CANNOT_OPEN);
    EXPECT_FALSE(file_exists(dir.file("missing")));

    // Here the folder exists, and the first open is made to fail instead.
    fault_arm(FAULT_FILE_OPEN, 1);
    const std::string other = dir.file("other.pcx");
    EXPECT_EQ(capture_to_file(other.c_str(), 18, 0, 640, 480), 0);
    EXPECT_FALSE(file_exists(other));
}

TEST_F(CaptureFile, FullDiskLeavesTheEarlierFile) {
    power_on_in_mode(CARD_VGA, 18);
    fill_screen(18, 3);
    const std::string path = dir.file("MIRVANTO.PCX");
    write_bytes(path, Bytes(5000, 0x42));
    // The generated screen hardly compresses: 480 lines of 320 bytes make a file far longer than
    // 20000 bytes, so the limit falls among the lines, well past the header.
    EXPECT_EQ(with_disk_full_at(20000, [&] { EXPECT_EQ(capture_to_file(path.c_str(), 18, 0, 640, 480), 0); }), 0);
    EXPECT_EQ(read_bytes(path), Bytes(5000, 0x42));
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"MIRVANTO.PCX"}) << "no temporary is left";
}

// A name that is not a regular file is never opened: a link (even to a
// device), a FIFO nobody reads (which would block), a device, a folder.
TEST_F(CaptureFile, ANameThatIsNotARegularFileIsLeftAlone) {
    power_on_in_mode(CARD_VGA, 18);
    const std::string path = dir.file("MIRVANTO.PCX");
    write_bytes(dir.file("target.pcx"), Bytes(10, 0x42));
    struct Case {
        const char* what;
        std::function<int()> make;
    };
    const Case cases[] = {
        {"a link to a file", [&] { return symlink(dir.file("target.pcx").c_str(), path.c_str()); }},
        {"a link to /dev/full", [&] { return symlink("/dev/full", path.c_str()); }},
        {"a link to nothing", [&] { return symlink(dir.file("nothing").c_str(), path.c_str()); }},
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0644); }},
        {"a folder", [&] { return mkdir(path.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the entry of the round before. remove_all takes folders too, is content with a
        // missing name, and removes a link itself rather than its target, so target.pcx stays.
        std::filesystem::remove_all(path);
        ASSERT_EQ(c.make(), 0);
        // symlink_status does not follow links. With status a link to a file would count as a
        // regular file, and a link replaced by a real file would go unnoticed.
        const auto type = std::filesystem::symlink_status(path).type();
        EXPECT_EQ(capture_to_file(path.c_str(), 18, 0, 640, 480), 0);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
        EXPECT_EQ(read_bytes(dir.file("target.pcx")), Bytes(10, 0x42));
        EXPECT_FALSE(file_exists(dir.file("nothing")));
    }
    std::filesystem::remove_all(path);
    EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"target.pcx"}) << "no temporary is left";
}

// Runs a capture in a child whose files may not grow past `limit` bytes;
// returns the result, plus 2 when the file is still there afterwards.
int capture_with_size_limit(const std::string& path, int16_t mode, rlim_t limit) {
    // A lowered hard limit cannot in general be raised again and would hit every later test, so
    // only a child gets it. The child has a copy of the emulated machine and captures the same
    // screen.
    const pid_t child = fork();
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with EFBIG and the capture gets to handle the error.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        const int result = capture_to_file(path.c_str(), mode, 0, 640, 480);
        // _exit skips the exit handlers and destructors of the copied test process, which could
        // clean up things the parent still uses. A failed capture that left a file gives 2, a good
        // one 1 + 2 = 3.
        _exit(result + (file_exists(path) ? 2 : 0));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CaptureFile, FileSizeLimitAtAnySizeFailsAndDeletes) {
    for (int16_t mode : {int16_t{18}, int16_t{19}}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        power_on_in_mode(CARD_VGA, mode);
        fill_screen(mode, 11);
        const std::string path = dir.file("MIRVANTO.PCX");
        ASSERT_EQ(capture_to_file(path.c_str(), mode, 0, 640, 480), 1);
        // The size depends on how the generated screen encodes, so it is measured first. That file
        // is then removed, because it would add 2 to a failed child's result.
        const auto size = static_cast<rlim_t>(read_bytes(path).size());
        std::filesystem::remove(path);
        // The limits fall inside and at the end of the 128-byte header, among the lines, and one
        // byte short of the end. In mode 19 size - PCX_TRAILER_SIZE is exactly where the lines
        // stop, so only the trailer lacks room.
        for (rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{127}, rlim_t{128}, rlim_t{4096}, rlim_t{4097}, size / 2,
                             size - PCX_TRAILER_SIZE, size - 1}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << " of " << size);
            EXPECT_EQ(capture_with_size_limit(path, mode, limit), 0) << "result 0 and no file";
        }
        EXPECT_EQ(capture_with_size_limit(path, mode, size), 1 + 2) << "the whole file fits";
    }
}

TEST_F(CaptureFile, EveryWriteStepFailingLeavesTheEarlierFile) {
    struct Case {
        int16_t mode;
        FaultKind kind;
        long long n;
        const char* step;
    };
    const Case cases[] = {
        {18, FAULT_FILE_WRITE, 1, "the header block"},
        {19, FAULT_FILE_WRITE, 2, "the trailer block"},
        {18, FAULT_FILE_PUT_BYTE, 1, "the first byte of the lines"},
        {18, FAULT_FILE_PUT_BYTE, 2, "the second byte"},
        {18, FAULT_FILE_PUT_BYTE, 5000, "a byte in the middle"},
        {19, FAULT_FILE_PUT_BYTE, 30000, "a byte in the middle"},
        {19, FAULT_FILE_PUT_BYTE, 0, "the trailer marker"},
        {19, FAULT_FILE_PUT_BYTE, -1, "the last byte of the lines"},
        {18, FAULT_FILE_PUT_BYTE, 0, "the last byte of the lines"},
        {18, FAULT_FILE_CLOSE, 1, "the close"},
        {19, FAULT_FILE_CLOSE, 1, "the close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ": " << c.step);
        power_on_in_mode(CARD_VGA, c.mode);
        fill_screen(c.mode, 5);
        const std::string path = dir.file("MIRVANTO.PCX");
        // The byte count of the lines: every byte after the header block, and in
        // mode 19 before the trailer block.
        ASSERT_EQ(capture_to_file(path.c_str(), c.mode, 0, 640, 480), 1);
        // Only the palette is taken off in mode 19, since the trailer marker is put as a single
        // byte and belongs to the count. With 2400 bytes of lines the count is 2401: n = 0 becomes
        // 2401, the marker, and n = -1 becomes 2400, the last byte of the lines.
        const long long lines_bytes = static_cast<long long>(read_bytes(path).size()) - PCX_HEADER_SIZE -
                                      (c.mode == 19 ? PCX_TRAILER_PALETTE_SIZE : 0);
        long long n = c.n;
        if (c.kind == FAULT_FILE_PUT_BYTE && c.n <= 0) {
            n = lines_bytes + c.n; // counted back from the last put: 0 is the last one
        }
        const Bytes earlier(777, 0x3C);
        write_bytes(path, earlier);
        fault_arm(c.kind, n);
        Status status = Status::OK;
        EXPECT_EQ(capture_to_file(path.c_str(), c.mode, 0, 640, 480, &status), 0);
        EXPECT_EQ(status, Status::WRITE_FAILED);
        // Shows that the capture failed at the step meant here. An n past the last call would
        // never fire.
        EXPECT_EQ(fault_fired(c.kind), 1);
        EXPECT_EQ(read_bytes(path), earlier) << "the earlier capture was touched";
        EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"MIRVANTO.PCX"}) << "no temporary is left";
        fault_reset();
    }
}

// What a failed capture wrote is discarded, not written and then deleted:
// nothing of the name is ever removed.
TEST_F(CaptureFile, AFailedCaptureDeletesNothing) {
    power_on_in_mode(CARD_VGA, 18);
    const std::string path = dir.file("MIRVANTO.PCX");
    fault_arm(FAULT_FILE_WRITE, 1);
    // Armed to catch the first removal, so a count of 0 below means that none was attempted.
    fault_arm(FAULT_FILE_REMOVE, 1);
    EXPECT_EQ(capture_to_file(path.c_str(), 18, 0, 640, 480), 0);
    EXPECT_EQ(fault_fired(FAULT_FILE_REMOVE), 0);
    EXPECT_FALSE(file_exists(path));
}

// Fails the first allocation, then the second, and so on, until a capture finishes without
// reaching the armed one. If a capture makes three, n = 1 to 3 must fail and n = 4 must succeed,
// leaving failures at 3.
TEST_F(CaptureFile, EveryAllocationFailingInTurnLeaksNothing) {
    struct Case {
        CardKind adapter;
        int16_t mode;
        bool with_hook;
    };
    const Case cases[] = {{CARD_VGA, 18, false}, {CARD_VGA, 19, false}, {CARD_EGA, 16, true}, {CARD_CGA, 4, false}};
    for (const Case& c : cases) {
        power_on_in_mode(c.adapter, c.mode);
        SaveAreaHook* hook = nullptr;
        if (c.with_hook) {
            ASSERT_EQ(install_save_area(&hook), 1);
        }
        fill_screen(c.mode, 21);
        const std::string path = dir.file("MIRVANTO.PCX");
        // Counted after the hook is installed, so that whatever it holds until remove_save_area is
        // not taken for a leak of the capture.
        const long long heap = heap_blocks_in_use();
        const long long far = far_blocks_in_use();
        int failures = 0;
        for (long long n = 1;; n++) {
            SCOPED_TRACE(testing::Message() << adapter_name(c.adapter) << " mode " << c.mode << " allocation " << n);
            fault_reset();
            std::filesystem::remove(path);
            fault_arm(FAULT_HEAP_ALLOC, n);
            const int result = capture_to_file(path.c_str(), c.mode, 0, 640, 480);
            const bool fired = fault_fired(FAULT_HEAP_ALLOC) == 1;
            EXPECT_EQ(heap_blocks_in_use(), heap);
            EXPECT_EQ(far_blocks_in_use(), far);
            if (!fired) {
                EXPECT_EQ(result, 1);
                break;
            }
            // Every block the capture asks for is one it needs.
            EXPECT_EQ(result, 0);
            failures++;
            EXPECT_FALSE(file_exists(path));
            ASSERT_LT(n, 100) << "the capture never stops allocating";
        }
        EXPECT_GE(failures, 2) << "the record and the line buffer at least";
        // The last fault was armed but did not fire. It has to go before remove_save_area runs.
        fault_reset();
        if (hook != nullptr) {
            remove_save_area(hook);
        }
    }
}

} // namespace
