// pcxconv as a user runs it: the command line, both directions of
// conversion, DCX pages, folders of inputs, bad inputs and failed writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "pcximg/picture/picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/png_reader.h"
#include "tests/support/program_runner.h"

using namespace pcximg;

namespace {

// Runs the program with the scratch folder as its working directory, so a test passes bare names
// such as in.png and finds the results through folder.file(). `environment` holds name and value
// pairs for that one run.
ProgramRun pcxconv(const ScratchDir& folder, const std::vector<std::string>& arguments,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return run_in_folder("pcxconv", folder.path, arguments, "", environment);
}

// The picture as our library reads it, in RGB.
Bytes library_rgb(const std::string& path) {
    Picture* picture = picture_load_pcx(path.c_str());
    if (picture == nullptr) {
        // An unreadable file gives no bytes, so comparing it with a picture that has pixels fails
        // the test rather than crashing it.
        return {};
    }
    // The RGB picture is a second object beside the loaded one, so both are freed once the bytes
    // are copied out.
    Picture* rgb = picture_as_rgb(picture);
    Bytes bytes = picture_bytes(rgb);
    picture_free(rgb);
    picture_free(picture);
    return bytes;
}

// Gives the pixels of a PNG, or no bytes when it can't be read. The width and height are dropped;
// a test that cares about them calls read_png_rgb itself, as the DCX one does.
Bytes png_rgb(const std::string& path) {
    Bytes rgb;
    int width = 0;
    int height = 0;
    return read_png_rgb(path, &rgb, &width, &height) ? rgb : Bytes{};
}

// An RGB picture of `colours` colours (0: thousands) written as a PNG by
// our own writer: a PCX file of it, converted.
void write_test_png(const ScratchDir& folder, const std::string& name, int colours) {
    Picture* picture = picture_create(40, 30, PixelFormat::RGB);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            uint8_t* pixel = picture_row(picture, y) + 3 * x;
            // With a colour count, blocks five pixels wide step through the indices and shift by
            // one each row. With 0, x * 30 + y gives each of the 1200 pixels its own index, 0 to
            // 1199, more than a palette of 256 can hold.
            const int index = colours > 0 ? (x / 5 + y) % colours : x * 30 + y;
            // The casts wrap modulo 256, and the middle channel keeps large indices apart: 1 and
            // 257 both give 53 in the first channel and 199 in the third, but 0 and 32 in the
            // second.
            pixel[0] = static_cast<uint8_t>(index * 53);
            pixel[1] = static_cast<uint8_t>(index >> 3);
            pixel[2] = static_cast<uint8_t>(200 - index);
        }
    }
    PcxWriteLayout layout{};
    layout.bits_per_pixel = 8;
    layout.planes = 3;
    // made.pcx stays in the folder afterwards. The failed-writes test copies it as its PCX input
    // and counts it among the files left at the end.
    EXPECT_EQ(picture_save_pcx(picture, &layout, folder.file("made.pcx").c_str()), 1);
    picture_free(picture);
    // A failed ASSERT returns from this helper alone; the calling test records the failure and
    // carries on.
    ASSERT_EQ(pcxconv(folder, {"made.pcx", name}).status, 0);
}

TEST(PcxconvCommandLine, HelpAndVersion) {
    ScratchDir folder;
    const ProgramRun help = pcxconv(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the very start only, so this is a "starts with" check:
    // the text after the usage lines may change freely.
    EXPECT_EQ(help.out.rfind("Usage: pcxconv [OPTIONS] INPUT OUTPUT\n       pcxconv [OPTIONS] INPUT... OUTPUT.dcx\n"
                             "       pcxconv [OPTIONS] -o DIR INPUT...\n",
                             0),
              0u);
    EXPECT_EQ(help.err, "");
    const ProgramRun version = pcxconv(folder, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pcxconv ", 0), 0u);
}

TEST(PcxconvCommandLine, RefusesWhatItCannotDo) {
    struct Refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The messages leave out the "ERROR: " prefix and the help hint, which the loop adds. None of
    // the named files exist, so each refusal has to come from the arguments alone. The last case
    // puts an escape byte in a value and expects it printed as the four characters \x1b.
    const Refusal refusals[] = {
        {{}, "give INPUT and OUTPUT, or -o DIR and one or more inputs"},
        {{"a.png"}, "give INPUT and OUTPUT, or -o DIR and one or more inputs"},
        {{"a.png", "b.pcx", "c.pcx"},
         "several inputs make one output only as a DCX file (OUTPUT.dcx); -o DIR makes one output each"},
        {{"-o", "out"}, "give INPUT and OUTPUT, or -o DIR and one or more inputs"},
        {{"--frobnicate", "a.png", "b.pcx"}, "unknown option --frobnicate"},
        {{"--mode", "7", "a.png", "b.pcx"}, "--mode 7: the video modes are 4, 5, 6 and 13-19"},
        {{"--mode=13x", "a.png", "b.pcx"}, "--mode 13x: the video modes are 4, 5, 6 and 13-19"},
        {{"--mode"}, "--mode needs a value"},
        {{"--mode", "13", "--adapter", "mda", "a.png", "b.pcx"}, "--adapter mda: use vga, ega or cga"},
        {{"--mode", "13", "--dither", "fancy", "a.png", "b.pcx"}, "--dither fancy: use diffusion, ordered or none"},
        {{"-j", "0", "-o", "out", "a.png"}, "-j 0: give a number of jobs from 1 to 1024"},
        {{"--fit", "a.png", "b.pcx"}, "--adapter, --dither and --fit go with --mode"},
        {{"--mode", "17", "--adapter", "ega", "a.png", "b.pcx"}, "the EGA has no video mode 17"},
        {{"--mode", "13", "--adapter", "cga", "a.png", "b.pcx"}, "the CGA has no video mode 13"},
        {{"--adapter", "\x1b[2J", "a.png", "b.pcx"}, "--adapter \\x1b[2J: use vga, ega or cga"},
    };
    for (const Refusal& refusal : refusals) {
        ScratchDir folder;
        const ProgramRun run = pcxconv(folder, refusal.arguments);
        EXPECT_EQ(run.status, 2) << refusal.message;
        EXPECT_EQ(run.err, "ERROR: " + refusal.message + "\nTry 'pcxconv --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(PcxconvCommandLine, AdapterFromTheEnvironment) {
    ScratchDir folder;
    // No --adapter is given, so the EGA in the message can have come from the environment variable
    // alone.
    const ProgramRun run = pcxconv(folder, {"--mode", "18", "a.png", "b.pcx"}, {{"PCXIMG_ADAPTER", "ega"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: the EGA has no video mode 18\nTry 'pcxconv --help'.\n");
}

// Every sample picture of the kit becomes a PNG of the picture's own
// colours at its own size.
TEST(PcxconvToPng, KitSamplesBecomeTheirPixels) {
    ScratchDir folder;
    for (const KitSample& sample : make_kit_samples(folder.path)) {
        const std::string png = sample.name + ".png";
        const ProgramRun run = pcxconv(folder, {sample.name, png});
        ASSERT_EQ(run.status, 0) << sample.name << ": " << run.err;
        // A successful conversion prints nothing on either stream.
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(png_rgb(folder.file(png)), library_rgb(folder.file(sample.name))) << sample.name;
    }
}

TEST(PcxconvToPcx, PngRoundTripIsExact) {
    // The list runs from 2 colours, which fit in one bit, to 0, whose 1200 colours fit no
    // 256-entry palette.
    for (const int colours : {2, 3, 16, 200, 0}) {
        ScratchDir folder;
        write_test_png(folder, "in.png", colours);
        ASSERT_EQ(pcxconv(folder, {"in.png", "out.pcx"}).status, 0);
        ASSERT_EQ(pcxconv(folder, {"out.pcx", "back.png"}).status, 0);
        EXPECT_EQ(png_rgb(folder.file("back.png")), png_rgb(folder.file("in.png"))) << colours << " colours";
    }
}

TEST(PcxconvToPng, DcxPagesBecomeNumberedFiles) {
    ScratchDir folder;
    Bytes file;
    std::vector<Bytes> pages;
    for (int page = 0; page < 3; ++page) {
        // Each page is one pixel wider than the last (16, 17, 18), so the width of an output tells
        // which page it came from. Four bytes a row are enough for all three at one bit a pixel.
        const PcxHeader header = make_header(5, 1, 1, 16 + page, 4, 4);
        pages.push_back(hand_file(header, hand_lines({1, 1}, 16 + page, 4, 4)));
    }
    // The pages start after five 32-bit words: the magic number, three page offsets and the
    // closing zero. The first page is therefore at byte 20, and each later one at the previous
    // offset plus the previous page's size.
    uint32_t offset = 4 * 5;
    std::vector<uint32_t> words = {DCX_MAGIC};
    for (const Bytes& page : pages) {
        words.push_back(offset);
        offset += static_cast<uint32_t>(page.size());
    }
    words.push_back(0);
    for (const uint32_t word : words) {
        // Words go out low byte first whatever the host's byte order: 20 becomes 20, 0, 0, 0.
        for (int byte = 0; byte < 4; ++byte) {
            file.push_back(static_cast<uint8_t>(word >> (8 * byte)));
        }
    }
    for (const Bytes& page : pages) {
        for (const uint8_t byte : page) {
            file.push_back(byte);
        }
    }
    write_bytes(folder.file("fax.dcx"), file);
    const ProgramRun run = pcxconv(folder, {"fax.dcx", "page.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // With several pages the given name serves as a pattern: page-1.png to page-3.png appear,
    // numbered from 1, and page.png itself doesn't.
    EXPECT_FALSE(file_exists(folder.file("page.png")));
    for (int page = 0; page < 3; ++page) {
        Bytes rgb;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(read_png_rgb(folder.file("page-" + std::to_string(page + 1) + ".png"), &rgb, &width, &height));
        EXPECT_EQ(width, 16 + page);
    }
    // With -o the output name comes from the input, so the third page of fax.dcx is out/fax-3.png.
    // The folder out doesn't exist before this run.
    const ProgramRun batch = pcxconv(folder, {"-o", "out", "fax.dcx"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(file_exists(folder.file("out/fax-3.png")));
}

// One input that must be refused: `title` is its file name, and `reason` the text expected after
// that name in the error.
struct BadInput {
    const char* title;
    Bytes content; // empty with `folder`: a folder of that name
    bool folder;
    const char* reason;
};

std::vector<BadInput> bad_inputs() {
    const PcxHeader header = make_header(5, 8, 1, 64, 64, 64);
    Bytes cut = hand_file(header, hand_lines({8, 1}, 64, 64, 64));
    // Half the file still holds a complete header, so the failure comes while reading scan lines.
    cut.resize(cut.size() / 2);
    Bytes layout = header_bytes(make_header(5, 3, 1, 8, 8, 4));
    // Zeros after the header make the file long enough that its layout, 3 bits in one plane, is
    // what gets refused.
    layout.resize(400, 0);
    // broken.png has a valid signature and announces a 13-byte IHDR chunk, but ends after the
    // first of those bytes.
    return {
        {"cut_short.pcx", cut, false, "cut short or unreadable before the last scan line"},
        {"odd_layout.pcx", layout, false, "a PCX layout pcxconv does not read (3 bits x 1 plane)"},
        {"empty.png", {}, false, "not a picture pcxconv reads"},
        {"text.jpg", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, false, "not a picture pcxconv reads"},
        {"broken.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1}, false,
         "damaged PNG file: the file ends early"},
        {"a_folder.pcx", {}, true, "Is a directory"},
    };
}

TEST(PcxconvBadInput, EndsWithStatus2NamingFileAndReason) {
    for (const BadInput& bad : bad_inputs()) {
        ScratchDir folder;
        if (bad.folder) {
            mkdir(folder.file(bad.title).c_str(), 0777);
        } else {
            write_bytes(folder.file(bad.title), bad.content);
        }
        const ProgramRun run = pcxconv(folder, {bad.title, "out.pcx"});
        EXPECT_EQ(run.status, 2) << bad.title;
        // The whole of the error output is compared, so a bad input gives this one line without
        // the help hint that follows a command-line error.
        EXPECT_EQ(run.err, std::string("ERROR: ") + bad.title + ": " + bad.reason + "\n");
        EXPECT_FALSE(file_exists(folder.file("out.pcx"))) << bad.title;
    }
}

TEST(PcxconvBadInput, NamesArePrintedWithControlBytesEscaped) {
    ScratchDir folder;
    // The file doesn't exist, so the error has to repeat its name. The \a in the literal is the
    // bell byte, expected back as \x07.
    const ProgramRun run = pcxconv(folder, {"a\x1b]0;X\a.pcx", "out.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: a\\x1b]0;X\\x07.pcx: No such file or directory\n");
}

TEST(PcxconvBadInput, RefusesToReplaceItsInput) {
    ScratchDir folder;
    write_test_png(folder, "in.png", 16);
    const Bytes before = read_bytes(folder.file("in.png"));
    // The two names differ as text but lead to the same file, so comparing the strings would not
    // be enough to notice it.
    const ProgramRun run = pcxconv(folder, {"in.png", "./in.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: ./in.png: is the input itself; choose another output\n");
    EXPECT_EQ(read_bytes(folder.file("in.png")), before);
}

// A write that fails at any point leaves the output's name as it was: the
// earlier file byte for byte, or no file.
TEST(PcxconvFailedWrites, KeepTheEarlierFileOrLeaveNone) {
    ScratchDir folder;
    write_test_png(folder, "in.png", 0);
    // The copy gives the PCX to PNG direction an input whose name differs from the outputs, which
    // are deleted and rewritten on each pass.
    write_bytes(folder.file("in.pcx"), read_bytes(folder.file("made.pcx")));
    const Bytes earlier = {'o', 'l', 'd'};
    for (const bool had_earlier : {false, true}) {
        for (const char* kind : {"file_write", "file_put_byte", "file_close", "heap_alloc"}) {
            // Each kind is tried with call numbers 1 to 12, in settings such as file_write:3, for
            // both directions, with and without an earlier output.
            for (int call = 1; call <= 12; ++call) {
                for (const auto& [input, output] : {std::pair{"in.png", "out.pcx"}, std::pair{"in.pcx", "out.png"}}) {
                    const std::string fault = std::string(kind) + ":" + std::to_string(call);
                    // Clears what the previous pass left, so that the "no file" case really starts
                    // without one.
                    std::remove(folder.file(output).c_str());
                    if (had_earlier) {
                        write_bytes(folder.file(output), earlier);
                    }
                    const ProgramRun run = pcxconv(folder, {input, output}, {{"PCXIMG_FAULT", fault}});
                    // Some settings may let the conversion finish. The output must then be new
                    // content, not the earlier three bytes.
                    if (run.status == 0) {
                        EXPECT_NE(read_bytes(folder.file(output)), earlier) << fault;
                        continue;
                    }
                    EXPECT_EQ(run.status, 2) << fault;
                    EXPECT_EQ(run.err.rfind("ERROR: ", 0), 0u) << fault << ": " << run.err;
                    if (had_earlier) {
                        // Checked before the contents, so that a deleted file is reported as such
                        // and not as a mismatch.
                        ASSERT_TRUE(file_exists(folder.file(output))) << fault << " removed the earlier " << output;
                        EXPECT_EQ(read_bytes(folder.file(output)), earlier) << fault << " " << input;
                    } else {
                        EXPECT_FALSE(file_exists(folder.file(output))) << fault << " " << input;
                    }
                }
            }
        }
    }
    // The outputs of the last pass are removed first, so the listing should hold just the three
    // inputs, and a leftover of any name shows up.
    std::remove(folder.file("out.pcx").c_str());
    std::remove(folder.file("out.png").c_str());
    EXPECT_EQ(folder_entries(folder.path), (std::vector<std::string>{"in.pcx", "in.png", "made.pcx"}))
        << "a temporary was left";
}

TEST(PcxconvBatch, ConvertsEachInputAndNamesEachFailure) {
    // One job and four jobs must give the same files and the same errors.
    for (const char* jobs : {"1", "4"}) {
        ScratchDir folder;
        write_test_png(folder, "a.png", 3);
        write_test_png(folder, "b.png", 0);
        make_kit_samples(folder.path);
        write_bytes(folder.file("junk.gif"), Bytes{'G', 'I', 'F'});
        // sub doesn't exist, so sub/../a.png can't be opened although a.png is there: the path
        // must reach the system as typed, not shortened.
        const ProgramRun run = pcxconv(folder, {"-j", jobs, "-o", "out", "a.png", "b.png", "junk.gif", "missing.bmp",
                                                "cga4-bars.pcx", "vga256-gradient.pcx", "sub/../a.png"});
        // A single failed input is enough for status 2, while the good inputs around it are still
        // converted, as the pixel checks below show.
        EXPECT_EQ(run.status, 2) << jobs;
        EXPECT_EQ(run.out, "");
        for (const char* message :
             {"ERROR: junk.gif: not a picture pcxconv reads\n", "ERROR: missing.bmp: No such file or directory\n",
              "ERROR: sub/../a.png: No such file or directory\n"}) {
            // Each message is searched for by itself, since parallel jobs may finish in a
            // different order.
            EXPECT_NE(run.err.find(message), std::string::npos) << jobs << ": " << run.err;
        }
        // In a batch the input decides the direction: PCX files become .png and PNG files become
        // .pcx, under the same base name.
        EXPECT_EQ(png_rgb(folder.file("out/cga4-bars.png")), library_rgb(folder.file("cga4-bars.pcx")));
        EXPECT_EQ(png_rgb(folder.file("out/vga256-gradient.png")), library_rgb(folder.file("vga256-gradient.pcx")));
        EXPECT_EQ(library_rgb(folder.file("out/a.pcx")), png_rgb(folder.file("a.png")));
        EXPECT_EQ(library_rgb(folder.file("out/b.pcx")), png_rgb(folder.file("b.png")));
        EXPECT_FALSE(file_exists(folder.file("out/junk.pcx")));
    }
}

TEST(PcxconvBatch, OutputFolderThatIsAFile) {
    ScratchDir folder;
    write_test_png(folder, "x.png", 3);
    // An ordinary file already holds the name out, so the folder can't be made there. The error
    // names out and not x.png, as the fault isn't the input's.
    write_bytes(folder.file("out"), Bytes{1});
    const ProgramRun run = pcxconv(folder, {"-o", "out", "x.png"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: out: Not a directory\n");
}

} // namespace
