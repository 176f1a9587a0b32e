// pcxconv in a user's workflow: the output's name says the format (PNG, PCX,
// DCX; --to for standard output and -o DIR), a PNG preview of --mode, pipes
// and FIFOs and the names of standard input and output, and a batch that
// keeps outputs newer than their inputs, reports in the order of the inputs
// and ends with a summary on a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/pcxconv/pcxconv_files.h"
#include "tests/support/png_reader.h"

using namespace pcximg;

namespace {

// Four colours that lie far apart, so a swapped or shifted entry shows in a comparison of pixels.
const Colours FOUR = {{0, 0, 0}, {250, 250, 250}, {200, 20, 40}, {10, 100, 240}};
// Blocks 3 wide and 2 high, each one entry on from the block to its left or above it.
int checks(int x, int y) { return (x / 3 + y / 2) % 4; }

// The RGB pixels of any picture file pcxconv writes, as our library (PCX)
// or libpng (PNG) reads them.
Bytes pixels_of(const std::string& path) {
    // PNG is tried first and PCX after it, whatever the file is called, which lets a PCX file
    // named .png be compared as well. An empty result stands for a file that neither reader took;
    // the FIFO test polls on that while a file is still being filled.
    Bytes rgb;
    int width = 0;
    int height = 0;
    if (read_png_rgb(path, &rgb, &width, &height)) {
        return rgb;
    }
    Picture* pcx = load_pcx(path);
    Picture* as_rgb = pcx != nullptr ? picture_as_rgb(pcx) : nullptr;
    if (as_rgb != nullptr) {
        // Conversion to RGB first makes an indexed PCX comparable with a PNG, whatever the order
        // of its palette. The 3L has the size computed as a long.
        rgb.assign(as_rgb->pixels, as_rgb->pixels + 3L * as_rgb->width * as_rgb->height);
    }
    picture_free(as_rgb);
    picture_free(pcx);
    return rgb;
}

Bytes magic_of(const std::string& path) {
    const Bytes bytes = read_bytes(path);
    // A file shorter than 4 bytes gives what it has, an empty one nothing, so the copy never runs
    // past its end.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(4, bytes.size())));
}

const Bytes PNG_MAGIC = {0x89, 'P', 'N', 'G'};
const Bytes DCX_MAGIC_BYTES = {0xB1, 0x68, 0xDE, 0x3A};

// One input of each kind, the PCX with its name in capitals. The tests rely on these exact names,
// and the one for refusals on there being no other file. The function returns void because
// ASSERT_EQ needs that; a failure in it leaves this helper, not the calling test.
void make_inputs(const ScratchDir& folder) {
    write_picture_png(folder, "sprite.png", picture_of(24, 10, FOUR, checks));
    Picture* picture = picture_of(30, 12, FOUR, [](int x, int y) { return (x + y) % 4; });
    ASSERT_EQ(picture_save_pcx_lossless(picture, folder.file("TITLE.PCX").c_str()), 1);
    picture_free(picture);
}

TEST(PcxconvOutputName, TheExtensionChoosesTheFormat) {
    // The last argument doubles as the name of the output to open afterwards. The magic may be
    // shorter than four bytes, as PCX is told by its first byte alone.
    struct Case {
        std::vector<std::string> arguments; // the last is the output
        Bytes magic;
        std::string same_pixels_as; // a file with the output's pixels
    };
    const Case cases[] = {
        {{"TITLE.PCX", "t.pcx"}, {0x0A}, "TITLE.PCX"},      // PCX to PCX, re-encoded losslessly
        {{"TITLE.PCX", "t.PNG"}, PNG_MAGIC, "TITLE.PCX"},   // any case
        {{"sprite.png", "s.png"}, PNG_MAGIC, "sprite.png"}, // PNG to PNG
        {{"sprite.png", "s.Pcx"}, {0x0A}, "sprite.png"},
        {{"--to", "png", "TITLE.PCX", "no-extension"}, PNG_MAGIC, "TITLE.PCX"},
        {{"--to", "pcx", "sprite.png", "named.png"}, {0x0A}, "sprite.png"}, // --to wins over the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // A folder for each case, so that no output of an earlier case can be taken for this
        // one's.
        ScratchDir folder;
        make_inputs(folder);
        const ProgramRun run = pcxconv_in(folder, c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string output = folder.file(c.arguments.back());
        const Bytes magic = magic_of(output);
        // Cuts what was read to the length of the expected magic, so a single 0x0A is compared
        // with one byte and the PNG magic with four.
        EXPECT_EQ(Bytes(magic.begin(), magic.begin() + static_cast<long>(std::min(c.magic.size(), magic.size()))),
                  c.magic);
        EXPECT_EQ(pixels_of(output), pixels_of(folder.file(c.same_pixels_as)));
    }
}

TEST(PcxconvOutputName, OtherNamesAreRefusedBeforeAnyWork) {
    ScratchDir folder;
    make_inputs(folder);
    // The common tail of the two messages about a name without a known extension; the name itself
    // goes in front.
    const std::string list =
        ": name the output .png, .pcx or .dcx (any case), or give --to png, pcx or dcx\n"
        "Try 'pcxconv --help'.\n";
    // The first input does not exist, yet the message expected is about out.jpg: the output's name
    // is judged before an input is opened. The --to dcx case likewise must not create its folder,
    // which the listing at the end would show.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } refusals[] = {
        {{"missing.pcx", "out.jpg"}, "ERROR: out.jpg" + list},
        {{"TITLE.PCX", "faxout"}, "ERROR: faxout" + list},
        {{"TITLE.PCX", "-"}, "ERROR: standard output (-) needs --to png, pcx or dcx\nTry 'pcxconv --help'.\n"},
        {{"--to", "gif", "TITLE.PCX", "-"}, "ERROR: --to gif: use png, pcx or dcx\nTry 'pcxconv --help'.\n"},
        {{"--to", "dcx", "-o", "out", "TITLE.PCX"},
         "ERROR: --to dcx makes one output: give the inputs and OUTPUT.dcx, not -o DIR\nTry 'pcxconv --help'.\n"},
        {{"--scale", "2", "TITLE.PCX", "big.pcx"},
         "ERROR: --scale and --aspect are for PNG outputs\nTry 'pcxconv --help'.\n"},
    };
    for (const auto& refusal : refusals) {
        const ProgramRun run = pcxconv_in(folder, refusal.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, refusal.message);
        EXPECT_EQ(run.out, "");
    }
    // No refusal may leave anything behind, neither an output nor a folder: just the two inputs
    // remain.
    EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"TITLE.PCX", "sprite.png"}));
}

// The PNG of --mode is the screen the PCX file of the same run shows.
TEST(PcxconvOutputName, APngOfAModeIsItsScreen) {
    ScratchDir folder;
    write_picture_png(folder, "photo.png", picture_of(64, 48, FOUR, checks));
    for (const char* mode : {"13", "19", "4"}) {
        SCOPED_TRACE(mode);
        // The two runs differ in the output's name alone, so a difference in the pixels can only
        // come from the choice of format.
        ASSERT_EQ(pcxconv_in(folder, {"--mode", mode, "--fit", "photo.png", "screen.png"}).status, 0);
        ASSERT_EQ(pcxconv_in(folder, {"--mode", mode, "--fit", "photo.png", "file.pcx"}).status, 0);
        Bytes rgb;
        int width = 0;
        int height = 0;
        // Asserting this read first keeps the comparison below from passing on two empty results.
        ASSERT_TRUE(read_png_rgb(folder.file("screen.png"), &rgb, &width, &height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 200);
        EXPECT_EQ(rgb, pixels_of(folder.file("file.pcx")));
    }
    // The picture is 64 x 48, but the size expected is that of the screen: 320 doubled is 640, and
    // 200 rows shown as 240 and doubled are 480.
    ASSERT_EQ(pcxconv_in(folder, {"--mode", "13", "--aspect", "--scale", "2", "photo.png", "shown.png"}).status, 0);
    Bytes rgb;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_rgb(folder.file("shown.png"), &rgb, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

// The pages of a DCX file in the order of the inputs.
int32_t dcx_pages(const std::string& path, std::vector<Bytes>* pages) {
    // Pages are appended to the caller's vector, so it has to come in empty for page n to be at
    // index n. The return value is the file's own count of pages, 0 when that cannot be read.
    int32_t count = 0;
    if (!dcx_page_count(path.c_str(), &count)) {
        return 0;
    }
    for (int32_t page = 0; page < count; ++page) {
        Picture* picture = picture_load_dcx_page(path.c_str(), page);
        Picture* rgb = picture != nullptr ? picture_as_rgb(picture) : nullptr;
        // A page that does not load still gets an entry, an empty one, so the pages after it keep
        // their places.
        pages->push_back(rgb != nullptr ? Bytes(rgb->pixels, rgb->pixels + 3L * rgb->width * rgb->height) : Bytes{});
        picture_free(rgb);
        picture_free(picture);
    }
    return count;
}

TEST(PcxconvOutputName, SeveralInputsMakeOneDcxFile) {
    ScratchDir folder;
    make_inputs(folder);
    // TITLE.PCX is given twice to show that a repeated input makes a page of its own, and in its
    // place.
    ProgramRun run = pcxconv_in(folder, {"TITLE.PCX", "sprite.png", "TITLE.PCX", "fax.DCX"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(magic_of(folder.file("fax.DCX")), DCX_MAGIC_BYTES);
    std::vector<Bytes> pages;
    // The count is asserted, not just expected, because the lines below index the vector.
    ASSERT_EQ(dcx_pages(folder.file("fax.DCX"), &pages), 3);
    EXPECT_EQ(pages[0], pixels_of(folder.file("TITLE.PCX")));
    EXPECT_EQ(pages[1], pixels_of(folder.file("sprite.png")));
    EXPECT_EQ(pages[2], pages[0]);
    // A DCX input's pages go on in order; to PCX files they are numbered.
    run = pcxconv_in(folder, {"fax.DCX", "sprite.png", "more.dcx"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Bytes> more;
    ASSERT_EQ(dcx_pages(folder.file("more.dcx"), &more), 4);
    EXPECT_EQ(more[3], pages[1]);
    // Numbers start at 1, so page-2.pcx holds the page at index 1. The plain name is not made at
    // all.
    run = pcxconv_in(folder, {"fax.DCX", "page.pcx"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(file_exists(folder.file("page.pcx")));
    EXPECT_EQ(pixels_of(folder.file("page-2.pcx")), pages[1]);
    // Through a pipe, with --mode: one palette over both (--shared-palette).
    run = pcxconv_in(folder, {"--mode", "19", "--shared-palette", "--to", "dcx", "TITLE.PCX", "sprite.png", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    // What came through the pipe is put in a file because the DCX reader takes a path.
    write_bytes(folder.file("piped.dcx"), Bytes(run.out.begin(), run.out.end()));
    std::vector<Bytes> piped;
    EXPECT_EQ(dcx_pages(folder.file("piped.dcx"), &piped), 2);
    // A page that cannot be read writes nothing.
    write_bytes(folder.file("junk.pcx"), Bytes{10, 5, 1, 8});
    run = pcxconv_in(folder, {"TITLE.PCX", "junk.pcx", "broken.dcx"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: junk.pcx: not a PCX picture (its header is damaged)\n");
    EXPECT_FALSE(file_exists(folder.file("broken.dcx")));
}

TEST(PcxconvOutputName, FolderOutputsTakeTo) {
    ScratchDir folder;
    make_inputs(folder);
    // The folder does not exist yet, so the run has to make it. The outputs keep the inputs' base
    // names and take the extension of --to in small letters, so TITLE.PCX becomes TITLE.pcx.
    ProgramRun run = pcxconv_in(folder, {"--to", "pcx", "-o", "pcx", "TITLE.PCX", "sprite.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pixels_of(folder.file("pcx/TITLE.pcx")), pixels_of(folder.file("TITLE.PCX")));
    EXPECT_EQ(pixels_of(folder.file("pcx/sprite.pcx")), pixels_of(folder.file("sprite.png")));
    run = pcxconv_in(folder, {"--mode", "13", "--to", "png", "-o", "previews", "sprite.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    Bytes rgb;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(read_png_rgb(folder.file("previews/sprite.png"), &rgb, &width, &height));
    // The sprite is 24 pixels wide; 320 shows that the preview is the screen of the mode.
    EXPECT_EQ(width, 320);
}

// A shell command line run in the folder; what it printed on standard
// output, and its status after "status ".
std::string shell(const ScratchDir& folder, const std::string& command) {
    // The semicolon makes echo run after a failure too, and $? is then the status of the whole
    // chain, a failed cd included. For a pipeline that is the status of its last command only. The
    // space before the word separates it from output that ends without a newline.
    return command_output("cd '" + folder.path + "' && export PCXIMG_SCREEN=none && " + command +
                          "; echo \" status $?\"");
}

TEST(PcxconvPipes, StandardInputAndOutputAndTheirNames) {
    ScratchDir folder;
    make_inputs(folder);
    const std::string pcxconv = program_path("pcxconv");
    // The run from file to file gives the pixels that every other route below has to match.
    ASSERT_EQ(pcxconv_in(folder, {"TITLE.PCX", "file.png"}).status, 0);
    const Bytes expected = pixels_of(folder.file("file.png"));
    const Bytes title = read_bytes(folder.file("TITLE.PCX"));
    // The string is built from the whole range of bytes, so zero bytes in the picture do not cut
    // it short.
    const ProgramRun piped = pcxconv_in(folder, {"--to", "png", "-", "-"}, std::string(title.begin(), title.end()));
    ASSERT_EQ(piped.status, 0) << piped.err;
    write_bytes(folder.file("piped.png"), Bytes(piped.out.begin(), piped.out.end()));
    EXPECT_EQ(pixels_of(folder.file("piped.png")), expected);
    // Three routes: both streams by their /dev names, standard output redirected to a file, and -
    // with --to after the operands, writing into a pipe. In the last line the status is that of
    // cat, so there it is the comparison of pixels that proves the conversion.
    const std::string lines[] = {
        "cat TITLE.PCX | " + pcxconv + " --to png /dev/stdin /dev/stdout > named.png",
        pcxconv + " --to png TITLE.PCX /dev/stdout > redirected.png",
        pcxconv + " TITLE.PCX - --to png | cat > through-cat.png",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(shell(folder, line), " status 0\n");
    }
    for (const char* name : {"named.png", "redirected.png", "through-cat.png"}) {
        EXPECT_EQ(pixels_of(folder.file(name)), expected) << name;
    }
    // The palette goes to standard output by a name of it as well, here a
    // link of the test's own like /dev/stdout, which stays a link.
    ASSERT_EQ(symlink("/proc/self/fd/1", folder.file("stdout-link").c_str()), 0);
    // Standard output leads to game.gpl, so the palette must arrive there although the option
    // names the link.
    EXPECT_EQ(shell(folder, pcxconv + " --mode 19 --palette-out gimp:stdout-link sprite.png game.pcx > game.gpl"),
              " status 0\n");
    const Bytes palette = read_bytes(folder.file("game.gpl"));
    // With a start position of 0, rfind tests whether the text begins with this header. The
    // palette's name is taken from the path given, here the link's.
    EXPECT_EQ(std::string(palette.begin(), palette.end()).rfind("GIMP Palette\nName: stdout-link\n", 0), 0U);
    // A name of standard error's file (/dev/stderr) is written there too,
    // the link left as it is.
    ASSERT_EQ(symlink("/proc/self/fd/2", folder.file("stderr-link").c_str()), 0);
    // The redirection belongs to pcxconv alone, so the picture must arrive on descriptor 2 and
    // from there in to-stderr.png.
    EXPECT_EQ(shell(folder, pcxconv + " --to png TITLE.PCX stderr-link 2> to-stderr.png"), " status 0\n");
    EXPECT_EQ(pixels_of(folder.file("to-stderr.png")), expected);
    for (const char* name : {"stdout-link", "stderr-link"}) {
        // lstat looks at the link itself; stat would follow it and could not tell whether it had
        // been replaced by a file.
        struct stat link;
        ASSERT_EQ(lstat(folder.file(name).c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << name;
    }
    // Standard output takes one picture.
    ASSERT_EQ(pcxconv_in(folder, {"TITLE.PCX", "sprite.png", "two.dcx"}).status, 0);
    const ProgramRun pages = pcxconv_in(folder, {"--to", "png", "two.dcx", "-"});
    EXPECT_EQ(pages.status, 2);
    EXPECT_EQ(pages.err,
              "ERROR: two.dcx: a DCX file of several pages; give --to dcx, or name an output (OUT.png "
              "makes OUT-1.png, OUT-2.png, ...)\n");
    // The refusal has to come before the first byte is sent, since output to a pipe cannot be
    // taken back.
    EXPECT_EQ(pages.out, "");
    // A read error on standard input names it, not a damaged header.
    EXPECT_EQ(shell(folder, pcxconv + " - out.png 0>>written 2>&1"),
              "ERROR: standard input: a read failed: Bad file descriptor\n status 2\n");
}

// A FIFO is read as its writer sends it, and written in place, never replaced.
TEST(PcxconvPipes, FifosAreTheFilesTheyAre) {
    ScratchDir folder;
    make_inputs(folder);
    const std::string pcxconv = program_path("pcxconv");
    ASSERT_EQ(mkfifo(folder.file("in-fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.file("out-fifo").c_str(), 0600), 0);
    // Opening a FIFO waits until its other end is open too, so cat has to run in the background
    // while pcxconv reads.
    EXPECT_EQ(shell(folder, "(cat TITLE.PCX > in-fifo &) && " + pcxconv + " in-fifo from-fifo.png"), " status 0\n");
    EXPECT_EQ(pixels_of(folder.file("from-fifo.png")), pixels_of(folder.file("TITLE.PCX")));
    // The reader is started inside a subshell, so it is no child of the shell that calls wait, and
    // wait does not cover it. The file may still be incomplete when the command returns, hence the
    // polling below.
    EXPECT_EQ(shell(folder, "(cat out-fifo > to-fifo.pcx &) && " + pcxconv + " --to pcx sprite.png out-fifo && wait"),
              " status 0\n");
    struct stat status;
    // A program that writes a temporary file and renames it over the output would leave a regular
    // file here.
    ASSERT_EQ(stat(folder.file("out-fifo").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Waits up to a second, 50 times 20 ms, and stops as soon as the file reads as a picture. If
    // it never does, the comparison after the loop reports it.
    for (int tries = 0; tries < 50 && pixels_of(folder.file("to-fifo.pcx")).empty(); ++tries) {
        usleep(20000);
    }
    EXPECT_EQ(pixels_of(folder.file("to-fifo.pcx")), pixels_of(folder.file("sprite.png")));
    // So is a FIFO named for the palette.
    ASSERT_EQ(mkfifo(folder.file("palette-fifo.pal").c_str(), 0600), 0);
    // The time limit ends cat even when the FIFO is never opened for writing, so a failing run
    // does not leave it waiting for good.
    EXPECT_EQ(shell(folder, "(timeout 10 cat palette-fifo.pal > from-fifo.pal &) && " + pcxconv +
                                " --mode 19 --palette-out palette-fifo.pal sprite.png game.pcx && wait"),
              " status 0\n");
    // The header checked below is 16 bytes long, so 20 bytes are enough to be sure it has arrived
    // whole.
    for (int tries = 0; tries < 50 && read_bytes(folder.file("from-fifo.pal")).size() < 20; ++tries) {
        usleep(20000);
    }
    const Bytes palette = read_bytes(folder.file("from-fifo.pal"));
    EXPECT_EQ(std::string(palette.begin(), palette.end()).rfind("JASC-PAL\r\n0100\r\n", 0), 0U);
    // A name a batch makes is nobody's choice: a FIFO there is refused, not written.
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(folder.file("out/sprite.pcx").c_str(), 0600), 0);
    // The batch makes the name out/sprite.pcx from the input and meets the FIFO there. Nothing
    // reads from its other end, so a plain open for writing would block; the run must end with an
    // error instead.
    const ProgramRun batch = pcxconv_in(folder, {"-o", "out", "sprite.png"});
    EXPECT_EQ(batch.status, 2);
    EXPECT_EQ(batch.err, "ERROR: out/sprite.pcx: cannot write it: File exists\n");
}

TEST(PcxconvPipes, NoPictureOntoATerminal) {
    ScratchDir folder;
    make_inputs(folder);
    // An empty answer means that the shell finds no such command, and without it the test has no
    // terminal to offer.
    if (command_output("command -v script") == "") {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    // script runs pcxconv with a pseudo-terminal as its standard output and passes on what appears
    // there. A terminal turns each newline into a carriage return and a newline, so tr takes the
    // returns out again.
    const std::string out =
        shell(folder, "script -qec '" + program_path("pcxconv") + " --to png TITLE.PCX -' /dev/null | tr -d '\\r'");
    // The status is 0 although pcxconv refuses, because it is that of tr, the last command of the
    // pipeline. The message is what shows the refusal.
    EXPECT_EQ(out,
              "ERROR: standard output is a terminal: send it to a file or a pipe\nTry 'pcxconv --help'.\n"
              " status 0\n");
}

// Sets a file's modification time to so many seconds before now, which spares the tests from
// sleeping to get files of different ages. The echo turns success into output, since
// command_output hands back text and no status.
void set_age(const std::string& path, time_t seconds_ago) {
    const time_t when = time(nullptr) - seconds_ago;
    const std::string command = "touch -d @" + std::to_string(when) + " '" + path + "'";
    ASSERT_EQ(command_output(command + " && echo done"), "done\n");
}

TEST(PcxconvBatch, KeepLeavesOutputsNewerThanTheirInputs) {
    ScratchDir folder;
    make_inputs(folder);
    write_picture_png(folder, "other.png", picture_of(8, 8, FOUR, checks));
    // A first run makes the outputs under the names the batch gives them: the PCX input becomes a
    // .png and the PNG inputs become .pcx files.
    ASSERT_EQ(pcxconv_in(folder, {"-o", "out", "TITLE.PCX", "sprite.png", "other.png"}).status, 0);
    // The inputs are 100 seconds old. Outputs of 50 seconds are then newer and to be kept, and the
    // one of 200 seconds is older and to be made again.
    for (const char* input : {"TITLE.PCX", "sprite.png", "other.png"}) {
        set_age(folder.file(input), 100);
    }
    for (const char* output : {"out/TITLE.png", "out/sprite.pcx"}) {
        set_age(folder.file(output), 50);
    }
    set_age(folder.file("out/other.pcx"), 200); // older than its input
    // Four bytes that are no picture mark the output: if it were converted again they would be
    // gone. Writing them renews the file's time, so its age is set once more.
    write_bytes(folder.file("out/sprite.pcx"), Bytes{'k', 'e', 'p', 't'});
    set_age(folder.file("out/sprite.pcx"), 50);
    const ProgramRun run = pcxconv_in(folder, {"--keep", "-o", "out", "TITLE.PCX", "sprite.png", "other.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(folder.file("out/sprite.pcx")), (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_EQ(pixels_of(folder.file("out/other.pcx")), pixels_of(folder.file("other.png")));
    // One output alike.
    EXPECT_EQ(pcxconv_in(folder, {"--keep", "sprite.png", "out/sprite.pcx"}).status, 0);
    EXPECT_EQ(read_bytes(folder.file("out/sprite.pcx")), (Bytes{'k', 'e', 'p', 't'}));
    // Without --keep the same output is replaced although it is newer than its input.
    EXPECT_EQ(pcxconv_in(folder, {"sprite.png", "out/sprite.pcx"}).status, 0);
    EXPECT_EQ(pixels_of(folder.file("out/sprite.pcx")), pixels_of(folder.file("sprite.png")));
}

// A slow first input that fails: the quick failures after it are reported
// after it all the same.
TEST(PcxconvBatch, ResultsComeInTheOrderOfTheInputs) {
    ScratchDir folder;
    Picture* big = picture_create(1500, 1500, PixelFormat::RGB);
    for (long i = 0; i < 1500L * 1500 * 3; ++i) {
        // The multiplication spreads successive bytes over the whole range: the first three are 0,
        // 187 and 119. Such data has little for the filters and the compressor to use, which makes
        // the file large and slow to read.
        big->pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    }
    write_picture_png(folder, "slow.png", big);
    Bytes slow = read_bytes(folder.file("slow.png"));
    // The file ends with the IEND chunk of 12 bytes, so the CRC before it is at 16 to 13 bytes
    // from the end, and 14 falls inside it. The damage comes to light only after all the rows have
    // been read, which makes this input fail late.
    slow[slow.size() - 14] ^= 0xFF; // the last IDAT chunk's CRC
    write_bytes(folder.file("slow.png"), slow);
    std::vector<std::string> arguments = {"-j", "3", "-o", "out", "slow.png"};
    std::string expected = "ERROR: slow.png: damaged PNG file: IDAT: CRC error\n";
    // Files of three bytes fail at once. With three jobs, some of them can be done while slow.png
    // is still being read.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "junk" + std::to_string(i) + ".gif";
        write_bytes(folder.file(name), Bytes{'G', 'I', 'F'});
        arguments.push_back(name);
        expected += "ERROR: " + name + ": not a picture pcxconv reads\n";
    }
    const ProgramRun run = pcxconv_in(folder, arguments);
    EXPECT_EQ(run.status, 2);
    // The whole text is compared, so the order of the lines counts as much as their wording.
    EXPECT_EQ(run.err, expected);
}

TEST(PcxconvBatch, ASummaryOnATerminal) {
    ScratchDir folder;
    make_inputs(folder);
    if (command_output("command -v script") == "") {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    // The file that fails stands between two good inputs, so the batch must go on after it and
    // count two converted and one failed.
    write_bytes(folder.file("junk.gif"), Bytes{'G', 'I', 'F'});
    const std::string out = shell(folder, "script -qec '" + program_path("pcxconv") +
                                              " -o out TITLE.PCX junk.gif sprite.png' /dev/null | tr -d '\\r'");
    // The lines are searched for and not compared with the whole, as a terminal may show other
    // text around them. The sequence \033[K erases the rest of the line, so nothing longer that
    // stood there before remains after the summary.
    EXPECT_NE(out.find("ERROR: junk.gif: not a picture pcxconv reads\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pcxconv: 2 converted, 1 failed\033[K\n"), std::string::npos) << out;
}

} // namespace
