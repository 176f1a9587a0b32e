// pcxconv with the user's palettes: every format read (and malformed files
// of each refused with a reason), every format written and read back, the
// picture converted onto exactly that palette, entries moved on an EGA, a
// transparent index, and one palette shared by a batch.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/pcxconv/pcxconv_files.h"
#include "tests/support/picture_fixtures.h"

using namespace pcximg;

namespace {

// The positions matter as much as the colours: the tests paint with indices 0-4 and expect the
// same indices back, so the five must stay distinct. Black and white are colours an EGA shows
// exactly; the other three are not, which the test of moved entries relies on.
const Colours FIVE = {{0, 0, 0}, {255, 255, 255}, {200, 16, 32}, {4, 128, 250}, {90, 90, 90}};

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// RIFF lengths are little-endian, so the lowest byte goes out first: 36 becomes 24 00 00 00 in
// hexadecimal.
void put32(Bytes* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A RIFF palette whose data chunk says `count` colours and holds `given`.
Bytes riff_palette(int count, const Colours& given, uint32_t data_length = 0) {
    Bytes bytes = text_bytes("RIFF");
    // The data chunk holds a 2-byte version, a 2-byte count and 4 bytes per colour. Five colours
    // make 4 + 20 = 24 bytes, and the RIFF length is then 4 for the form type, 8 for the chunk's
    // own header and 24, together 36.
    const auto data = static_cast<uint32_t>(4 + 4 * given.size());
    put32(&bytes, 4 + 8 + data);
    for (const char c : std::string("PAL data")) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    // A non-zero data_length replaces the true length in this field alone; the RIFF length above
    // and the bytes below stay as they are, so a case can make the chunk claim more than the file
    // has.
    put32(&bytes, data_length != 0 ? data_length : data);
    // The version is 0x0300 with its low byte first, and the count follows in the same order. The
    // count comes from the argument and not from the colours given, so the two can disagree.
    bytes.insert(bytes.end(), {0x00, 0x03, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)});
    for (const std::vector<int>& c : given) {
        // Each RIFF entry is red, green, blue and a flags byte, here 0.
        bytes.insert(bytes.end(),
                     {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]), 0});
    }
    return bytes;
}

// Packs red, green and blue from the start and leaves the rest zero, so unused entries read as
// black. The size is in bytes and must be at least three times the number of colours. A fourth
// component, such as alpha, is ignored.
Bytes table_bytes(const Colours& colours, size_t size) {
    Bytes bytes(size, 0);
    for (size_t k = 0; k < colours.size(); ++k) {
        for (int c = 0; c < 3; ++c) {
            bytes[3 * k + static_cast<size_t>(c)] = static_cast<uint8_t>(colours[k][static_cast<size_t>(c)]);
        }
    }
    return bytes;
}

// What a format without a colour count gives back: the file cannot say that only five entries were
// meant, so the black filling counts as entries too.
Colours padded(Colours colours, size_t size) {
    colours.resize(size, {0, 0, 0});
    return colours;
}

// The newline also ends the last line; a case that wants a file without it cuts it off. The count
// line is the true number of colours, so damaged files are written out by hand instead.
std::string jasc_text(const Colours& colours, const std::string& newline) {
    std::string text = "JASC-PAL" + newline + "0100" + newline + std::to_string(colours.size()) + newline;
    for (const std::vector<int>& c : colours) {
        text += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + newline;
    }
    return text;
}

// One palette file and what reading it must give. The name is the file's name in the scratch
// folder and also what pcxconv's messages must call it.
struct PaletteCase {
    std::string name;
    Bytes content;
    Colours expected; // empty: `reason` is the refusal
    std::string reason;
};

// One plane of 8 bits, 4 x 2 pixels, with the palette in the 768-byte trailer. Only the first 15
// bytes are colours, so a reader finds FIVE and 251 black entries.
Bytes pcx_with_trailer() {
    const PcxHeader header = make_header(5, 8, 1, 4, 2, 4);
    const Bytes trailer = table_bytes(FIVE, 768);
    return make_pcx(header, {Bytes(4, 1), Bytes(4, 2)}, &trailer);
}

// Four planes of 1 bit, whose palette is the 48 bytes in the header: 16 entries, of which FIVE
// fills the first 15 bytes. Each line is 4 planes of 2 bytes, hence 8 bytes; the first line is all
// index 0, the second all index 15.
Bytes pcx_with_header_palette() {
    PcxHeader header = make_header(5, 1, 4, 8, 2, 2);
    const Bytes colours = table_bytes(FIVE, 48);
    std::memcpy(header.header_palette, colours.data(), 48);
    return make_pcx(header, {Bytes(8, 0), Bytes(8, 0xFF)});
}

std::vector<PaletteCase> well_formed() {
    // VGA DAC values run from 0 to 63 and are widened by repeating their top bits below: 63
    // becomes 252 + 3 = 255, 32 becomes 128 + 2 = 130, and 1 becomes 4. The three values sit in
    // different channels of entries 0, 1 and 2, so a swapped channel would show.
    Bytes six_bit(768, 0);
    six_bit[0] = 63;
    six_bit[4] = 32;
    six_bit[8] = 1;
    Colours six = padded({{255, 0, 0}, {0, 130, 0}, {0, 0, 4}}, 256);
    Bytes act = table_bytes(FIVE, 772);
    // An Adobe colour table of 772 bytes ends with a big-endian count and a big-endian transparent
    // index. The count 5 is why this case expects FIVE without padding; 0xFFFF means no
    // transparent index.
    act[769] = 5;
    act[770] = act[771] = 0xFF;
    // The GIMP text mixes what the format allows: header lines, a comment, a blank line, tabs or
    // spaces before a name, and colours without a name. Formats that carry a count must give
    // exactly five colours; the others give their full 16 or 256.
    return {
        {"crlf.pal", text_bytes(jasc_text(FIVE, "\r\n")), FIVE, ""},
        {"lf-no-last-newline.pal", text_bytes(jasc_text(FIVE, "\n").substr(0, jasc_text(FIVE, "\n").size() - 1)), FIVE,
         ""},
        {"gimp.gpl",
         text_bytes("GIMP Palette\nName: Game\nColumns: 4\n# made by hand\n  0   0   0\tBlack\n255 255 255 White\n"
                    "200  16  32\n\n  4 128 250\tSky blue\n 90  90  90\n"),
         FIVE, ""},
        {"riff.pal", riff_palette(5, FIVE), FIVE, ""},
        {"eight-bit.raw", table_bytes(FIVE, 768), padded(FIVE, 256), ""},
        {"six-bit.dac", six_bit, six, ""},
        {"counted.act", act, FIVE, ""},
        {"trailer.pcx", pcx_with_trailer(), padded(FIVE, 256), ""},
        {"sixteen.pcx", pcx_with_header_palette(), padded(FIVE, 16), ""},
    };
}

std::vector<PaletteCase> malformed() {
    Colours many(257, {1, 2, 3});
    std::string gimp_many = "GIMP Palette\n";
    // One colour line more than the 256 a palette can hold.
    for (int i = 0; i < 257; ++i) {
        gimp_many += "1 2 3\n";
    }
    // The last four bytes stay zero, so the count is 0 although the table itself holds colours.
    Bytes act = table_bytes(FIVE, 772);
    const std::string damaged_jasc =
        "damaged JASC-PAL palette (fewer colours than its count, or a colour that is not three numbers 0-255)";
    // Both headers describe 8-bit pictures 4 pixels wide, so a line takes 12 bytes in three planes
    // and 8 in two. The first is true colour without a palette, the second a layout that is
    // refused before any palette is looked for.
    PcxHeader rgb = make_header(5, 8, 3, 4, 2, 4);
    PcxHeader two_planes = make_header(5, 8, 2, 4, 2, 4);
    // Several cases sit just past a limit: 767 bytes for 768, 256 for a colour value, four numbers
    // for three. The JASC count of 300 has no colours after it, yet the reason must be the count
    // and not the missing lines. Of the RIFF files, one claims 4000 bytes of data where 24 follow,
    // and the other claims 9 colours, which need 40 bytes, in those 24.
    return {
        {"missing.pal", {}, {}, "No such file or directory"},
        {"empty.pal",
         Bytes{},
         {},
         "not a palette file pcxconv reads (PCX, PNG, JASC-PAL, GIMP, RIFF, or 768 or 772 bytes)"},
        {"short.raw",
         Bytes(767, 7),
         {},
         "not a palette file pcxconv reads (PCX, PNG, JASC-PAL, GIMP, RIFF, or 768 or 772 bytes)"},
        {"count.pal",
         text_bytes("JASC-PAL\n0100\n300\n"),
         {},
         "a JASC-PAL palette of more than 256 colours, or of none"},
        {"zero.pal", text_bytes("JASC-PAL\n0100\n0\n"), {}, "a JASC-PAL palette of more than 256 colours, or of none"},
        {"fewer.pal", text_bytes("JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n"), {}, damaged_jasc},
        {"over.pal", text_bytes("JASC-PAL\n0100\n1\n1 256 3\n"), {}, damaged_jasc},
        {"four.pal", text_bytes("JASC-PAL\n0100\n1\n1 2 3 4\n"), {}, damaged_jasc},
        {"more.pal",
         text_bytes("JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n"),
         {},
         "damaged JASC-PAL palette (more colours than its count)"},
        {"version.pal",
         text_bytes("JASC-PAL\n0200\n1\n1 2 3\n"),
         {},
         "damaged JASC-PAL palette (it needs the lines JASC-PAL, 0100, the count and the colours)"},
        {"many.gpl", text_bytes(gimp_many), {}, "a GIMP palette of more than 256 colours"},
        {"word.gpl",
         text_bytes("GIMP Palette\n12 x 3\n"),
         {},
         "damaged GIMP palette (a colour line that is not three numbers 0-255 and a name)"},
        {"none.gpl", text_bytes("GIMP Palette\nName: x\n# nothing\n"), {}, "a GIMP palette without colours"},
        {"zero.riff", riff_palette(0, {}), {}, "a RIFF palette of more than 256 colours, or of none"},
        {"long.riff", riff_palette(5, FIVE, 4000), {}, "damaged RIFF palette"},
        {"short.riff", riff_palette(9, FIVE), {}, "damaged RIFF palette"},
        {"nothing.act", act, {}, "damaged Adobe colour table (its count is not 1-256)"},
        {"cut.png",
         Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0},
         {},
         "damaged PNG file"},
        {"rgb.pcx", make_pcx(rgb, {Bytes(12, 1), Bytes(12, 2)}), {}, "a PCX file of true colour, which has no palette"},
        {"planes.pcx",
         make_pcx(two_planes, {Bytes(8, 1), Bytes(8, 2)}),
         {},
         "a PCX layout pcxconv does not read (8 bits x 2 planes)"},
    };
}

// Converts a small picture of the five colours onto the given palette and also writes that palette
// to the named file, which shows what pcxconv read. File names are relative to the scratch folder,
// so messages repeat them exactly. A second call in the same folder overwrites in.png and out.pcx,
// so a caller that needs both palettes passes a different output name.
ProgramRun convert_onto(const ScratchDir& folder, const std::string& palette, const std::string& out = "out.pal") {
    write_picture_png(folder, "in.png", picture_of(8, 4, FIVE, [](int x, int y) { return (x + y) % 5; }));
    return pcxconv_in(
        folder, {"--mode", "19", "--dither", "none", "--palette", palette, "--palette-out", out, "in.png", "out.pcx"});
}

// Checks each palette twice: through the JASC file pcxconv writes, which shows the number and
// order of entries, and through the palette stored in the picture.
TEST(PcxconvPalette, ReadsEveryFormat) {
    for (const PaletteCase& c : well_formed()) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        write_bytes(folder.file(c.name), c.content);
        const ProgramRun run = convert_onto(folder, c.name);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(jasc_colours(folder.file("out.pal")), c.expected);
        // The VGA's file keeps the palette byte for byte.
        Picture* pcx = load_pcx(folder.file("out.pcx"));
        ASSERT_NE(pcx, nullptr);
        // A 256-colour file stores 256 entries whatever the palette's size, so only as many as
        // were expected are compared.
        EXPECT_EQ(Bytes(pcx->palette, pcx->palette + 3 * c.expected.size()),
                  table_bytes(c.expected, 3 * c.expected.size()));
        // The loaded picture belongs to the test and has to be freed in each round.
        picture_free(pcx);
    }
}

TEST(PcxconvPalette, ReadsPalettesOfPngFiles) {
    ScratchDir folder;
    // A palette PNG keeps its palette's order; a true-colour one (made by
    // ImageMagick, where it is installed) gives its colours in the order
    // they first appear.
    write_bytes(folder.file("sixteen.pcx"), pcx_with_header_palette());
    // Without --mode the conversion keeps the 16 entries of the PCX header, so the PNG must give
    // FIVE and 11 black entries, including those no pixel uses.
    ASSERT_EQ(pcxconv_in(folder, {"sixteen.pcx", "indexed.png"}).status, 0);
    // The first row shows the colours in the order 0 to 4 and the rows below in reverse, so only a
    // reader that goes by first appearance from the top gets FIVE in order.
    write_picture_png(folder, "swatch.png", picture_of(5, 3, FIVE, [](int x, int y) { return y == 0 ? x : 4 - x; }));
    // The shell prints the program's path if it is installed and nothing otherwise; without it the
    // true-colour case is skipped and the rest still runs.
    const bool magick = command_output("command -v convert") != "";
    if (magick) {
        // The PNG24: prefix makes ImageMagick write true colour, where it could otherwise choose a
        // palette for so few colours.
        command_output("cd " + folder.path + " && convert swatch.png PNG24:rgb.png");
    }
    for (const auto& [file, expected] : {std::pair{"indexed.png", padded(FIVE, 16)}, std::pair{"rgb.png", FIVE}}) {
        if (!magick && std::string(file) == "rgb.png") {
            continue;
        }
        SCOPED_TRACE(file);
        const ProgramRun run = convert_onto(folder, file);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(jasc_colours(folder.file("out.pal")), expected);
    }
    Colours many;
    // Red repeats after 256 steps, but green then goes from 0 to 1, so all 300 colours differ:
    // entry 0 is 0, 0, 7 and entry 256 is 0, 1, 7. The picture has one pixel of each.
    for (int i = 0; i < 300; ++i) {
        many.push_back({i % 256, i / 256, 7});
    }
    write_picture_png(folder, "many.png", picture_of(300, 1, many, [](int x, int) { return x; }));
    const ProgramRun run = convert_onto(folder, "many.png");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ERROR: many.png: a PNG picture of more than 256 colours\n");
}

TEST(PcxconvPalette, RefusesMalformedFilesNamingTheReason) {
    for (const PaletteCase& c : malformed()) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        // This file has to be absent, since the expected reason is the system's own text for a
        // file that does not exist.
        if (c.name != "missing.pal") {
            write_bytes(folder.file(c.name), c.content);
        }
        const ProgramRun run = convert_onto(folder, c.name);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "ERROR: " + c.name + ": " + c.reason + "\n");
        // A refused palette must stop the run before either output is created, the picture as well
        // as the palette file.
        EXPECT_FALSE(file_exists(folder.file("out.pcx")));
        EXPECT_FALSE(file_exists(folder.file("out.pal")));
    }
}

// Each round trip takes two runs: the first reads five.pal and writes the format under test, the
// second reads that file as its palette and writes back.pal, where the entries can be compared.
TEST(PcxconvPalette, WritesEveryFormatAndReadsItBack) {
    struct Written {
        std::string name;
        std::string read_as; // the file's name without a format prefix
        Bytes starts;        // the file's first bytes
    };
    // The format follows the extension in either case, or a prefix that overrides it, as in
    // gimp:game.txt; the prefix is not part of the file's name. The 15 bytes expected of .act and
    // .raw are the five colours at 3 bytes each.
    const Written formats[] = {
        {"game.pal", "game.pal", text_bytes("JASC-PAL\r\n0100\r\n5\r\n0 0 0\r\n")},
        {"riff:game.pal", "game.pal", text_bytes("RIFF")},
        {"game.gpl", "game.gpl", text_bytes("GIMP Palette\nName: game\n")},
        {"GAME.ACT", "GAME.ACT", table_bytes(FIVE, 15)},
        {"game.raw", "game.raw", table_bytes(FIVE, 15)},
        {"gimp:game.txt", "game.txt", text_bytes("GIMP Palette\n")},
        {"game.pcx", "game.pcx", Bytes{0x0A, 5, 1, 1}}, // 16 colours: 1 bit x 4 planes
        // A palette PNG of exactly the entries, read back as they are.
        {"game.PNG", "game.PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"png:game.img", "game.img", Bytes{0x89, 'P', 'N', 'G'}},
    };
    for (const Written& format : formats) {
        SCOPED_TRACE(format.name);
        ScratchDir folder;
        write_bytes(folder.file("five.pal"), text_bytes(jasc_text(FIVE, "\n")));
        ProgramRun run = convert_onto(folder, "five.pal", format.name);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes written = read_bytes(folder.file(format.read_as));
        EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<long>(format.starts.size())), format.starts);
        run = convert_onto(folder, format.read_as, "back.pal");
        ASSERT_EQ(run.status, 0) << run.err;
        const bool raw = format.name == "game.raw";
        const bool pcx = format.name == "game.pcx";
        // A raw table has no count and comes back with 256 entries, a 16-colour PCX header with
        // 16; every other format here keeps the five.
        EXPECT_EQ(jasc_colours(folder.file("back.pal")), raw ? padded(FIVE, 256) : pcx ? padded(FIVE, 16) : FIVE);
    }
    // A PNG keeps every entry of a full palette, repeated ones too, and a
    // grey ramp (written as a grey PNG) in its order.
    Colours greys;
    for (int i = 0; i < 256; ++i) {
        greys.push_back({i, i, i});
    }
    // The padded palette has black 252 times, at index 0 and from 5 on. A PNG writer that merged
    // equal entries or dropped unused ones would move the indices, and the comparison would fail.
    for (const Colours& palette : {padded(FIVE, 256), greys}) {
        ScratchDir folder;
        write_bytes(folder.file("game.raw"), table_bytes(palette, 768));
        ASSERT_EQ(convert_onto(folder, "game.raw", "game.png").status, 0);
        const ProgramRun run = convert_onto(folder, "game.png", "back.pal");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(jasc_colours(folder.file("back.pal")), palette);
    }
}

// Every pixel already has a colour of the palette, so there is no error to spread and each dither
// method must leave the picture as it is. The check is on indices and not on colours, so a
// reordered palette would fail too.
TEST(PcxconvPalette, ConvertsOntoExactlyThatPalette) {
    ScratchDir folder;
    write_bytes(folder.file("five.gpl"),
                text_bytes("GIMP Palette\n0 0 0\n255 255 255\n200 16 32\n4 128 250\n90 90 90\n"));
    for (const char* dither : {"none", "diffusion", "ordered"}) {
        SCOPED_TRACE(dither);
        // x / 2 makes pairs of equal pixels, and each row starts one colour further on, so
        // neighbours both match and differ.
        write_picture_png(folder, "in.png", picture_of(16, 8, FIVE, [](int x, int y) { return (x / 2 + y) % 5; }));
        const ProgramRun run =
            pcxconv_in(folder, {"--mode", "19", "--dither", dither, "--palette", "five.gpl", "in.png", "out.pcx"});
        ASSERT_EQ(run.status, 0) << run.err;
        Picture* pcx = load_pcx(folder.file("out.pcx"));
        ASSERT_NE(pcx, nullptr);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                EXPECT_EQ(picture_row(pcx, y)[x], (x / 2 + y) % 5) << x << ", " << y;
            }
        }
        picture_free(pcx);
    }
}

TEST(PcxconvPalette, EntriesTheAdapterCannotShowAreMovedAndNamed) {
    ScratchDir folder;
    write_bytes(folder.file("five.pal"), text_bytes(jasc_text(FIVE, "\n")));
    write_picture_png(folder, "in.png", picture_of(16, 8, FIVE, [](int x, int) { return x % 5; }));
    ProgramRun run = pcxconv_in(folder, {"--mode", "16", "--adapter", "ega", "--palette", "five.pal", "--palette-out",
                                         "shown.pal", "in.png", "out.pcx"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Entries are counted from 0: black and white stay, and the other three are named in one
    // warning. It is no failure, so the status is still 0.
    EXPECT_EQ(run.err,
              "WARNING: five.pal: entries 2, 3, 4 are not among the colours mode 16 shows on the EGA; they "
              "take the nearest\n");
    // The written palette holds the colours shown and not those asked for, each at its old index:
    // 90, 90, 90 at index 4 becomes 85, 85, 85.
    EXPECT_EQ(jasc_colours(folder.file("shown.pal")),
              Colours({{0, 0, 0}, {255, 255, 255}, {170, 0, 0}, {85, 85, 255}, {85, 85, 85}}));
    // The arguments hold only the options under test; the input and output names are added in the
    // loop below.
    struct Refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    write_bytes(folder.file("big.raw"), Bytes(768, 9));
    // Wrong combinations of options end with the hint at --help, while the two messages that
    // depend on the palette's contents do not. Index 5 is refused although mode 19 has 256
    // entries, because a palette of five ends at index 4.
    const Refusal refusals[] = {
        {{"--mode", "18", "--palette", "big.raw"},
         "ERROR: big.raw: a palette of 256 colours; mode 18 shows 16 at once\n"},
        {{"--mode", "4", "--palette", "five.pal"},
         "ERROR: --palette goes with modes 13-19; the CGA modes show sets of colours the BIOS selects\nTry 'pcxconv "
         "--help'.\n"},
        {{"--palette", "five.pal"},
         "ERROR: --palette, --shared-palette, --palette-out, --transparent and --background go with --mode\nTry "
         "'pcxconv --help'.\n"},
        {{"--mode", "19", "--palette", "five.pal", "--palette-out", "x.bmp"},
         "ERROR: --palette-out x.bmp: name a palette file .pal (JASC-PAL), .gpl, .act, .raw, .pcx, .png, or "
         "riff:NAME\nTry "
         "'pcxconv --help'.\n"},
        {{"--mode", "19", "--palette", "five.pal", "--transparent", "5"},
         "ERROR: --transparent 5: not an index of the palette (mode 19 has 256 entries; the palette 5)\n"},
        {{"--mode", "19", "--shared-palette"},
         "ERROR: --shared-palette goes with -o DIR or several inputs into one DCX file\nTry "
         "'pcxconv --help'.\n"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> arguments = refusal.arguments;
        arguments.insert(arguments.end(), {"in.png", "refused.pcx"});
        run = pcxconv_in(folder, arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, refusal.message);
        EXPECT_FALSE(file_exists(folder.file("refused.pcx")));
    }
}

// Pixels at most half opaque (alpha up to 127) take the index; no other
// pixel does, though the picture has its colour; the entry keeps its colour.
TEST(PcxconvPalette, TransparentIndex) {
    ScratchDir folder;
    write_bytes(folder.file("five.pal"), text_bytes(jasc_text(FIVE, "\n")));
    // The fourth number is alpha. The two reds differ only there, 127 against 128, and so sit on
    // either side of the limit. The opaque grey is exactly entry 4 of FIVE, the index made
    // transparent, so its pixels have to take some other entry.
    const Colours colours = {{90, 90, 90, 255}, {200, 16, 32, 127}, {200, 16, 32, 128}, {255, 255, 255, 0}};
    write_picture_png(folder, "sprite.png",
                      picture_of(
                          12, 6, colours, [](int x, int y) { return (x + 3 * y) % 4; }, true));
    // Mode 19 runs with the given palette and mode 13 with one pcxconv chooses itself; the index
    // must be kept free in both.
    for (const auto& [mode, palette] : {std::pair{"19", true}, std::pair{"13", false}}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments = {"--mode", mode, "--transparent", "4", "sprite.png", "out.pcx"};
        if (palette) {
            arguments.insert(arguments.begin(), {"--palette", "five.pal"});
        }
        const ProgramRun run = pcxconv_in(folder, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        Picture* pcx = load_pcx(folder.file("out.pcx"));
        ASSERT_NE(pcx, nullptr);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 12; ++x) {
                const int kind = (x + 3 * y) % 4;
                const bool clear = kind == 1 || kind == 3;
                // Comparing the two truths checks both directions: each clear pixel has index 4,
                // and no opaque pixel has it.
                EXPECT_EQ(picture_row(pcx, y)[x] == 4, clear) << x << ", " << y;
            }
        }
        if (palette) {
            // Entry 4 starts at byte 3 * 4 = 12. Its colour is known only when the palette was
            // given, so mode 13 is left out.
            EXPECT_EQ(Bytes(pcx->palette + 12, pcx->palette + 15), (Bytes{90, 90, 90}));
        }
        picture_free(pcx);
    }
}

TEST(PcxconvPalette, OnePaletteSharedByABatch) {
    ScratchDir folder;
    Colours reds;
    Colours blues;
    // The reds run from 100, 10, 20 to 217, 49, 20 and the blues from 10, 0, 120 to 10, 78, 237.
    // No colour is in both sets, and the 80 together fit into 256 entries.
    for (int i = 0; i < 40; ++i) {
        reds.push_back({100 + 3 * i, 10 + i, 20});
        blues.push_back({10, 2 * i, 120 + 3 * i});
    }
    write_picture_png(folder, "reds.png", picture_of(40, 30, reds, [](int x, int y) { return (x + y) % 40; }));
    write_picture_png(folder, "blues.png", picture_of(40, 30, blues, [](int x, int y) { return (x * y) % 40; }));
    // Gives the 256 palette entries of a converted picture as bytes, or no bytes if it cannot be
    // loaded, and frees the picture in between.
    auto trailer = [&folder](const std::string& name) {
        Picture* pcx = load_pcx(folder.file(name));
        Bytes bytes = pcx != nullptr ? Bytes(pcx->palette, pcx->palette + 768) : Bytes{};
        picture_free(pcx);
        return bytes;
    };
    ProgramRun run = pcxconv_in(folder, {"--mode", "19", "-o", "own", "reds.png", "blues.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The control run: without the option the two palettes differ, so their equality below comes
    // from --shared-palette.
    EXPECT_NE(trailer("own/reds.pcx"), trailer("own/blues.pcx"));
    run = pcxconv_in(folder, {"--mode", "19", "--shared-palette", "--palette-out", "game.pal", "-o", "shared",
                              "reds.png", "blues.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes shared = trailer("shared/reds.pcx");
    EXPECT_EQ(trailer("shared/blues.pcx"), shared);
    const Colours written = jasc_colours(folder.file("game.pal"));
    // An empty list would make the comparison below succeed without comparing anything.
    ASSERT_FALSE(written.empty());
    // The palette file may list fewer than 256 colours, so it is compared with the start of the
    // stored palette.
    EXPECT_EQ(table_bytes(written, 3 * written.size()),
              Bytes(shared.begin(), shared.begin() + 3 * static_cast<long>(written.size())));
    // Both pictures' colours are in it: a red and a blue entry at least.
    bool red = false;
    bool blue = false;
    for (const std::vector<int>& c : written) {
        // The bounds leave room for colours that were merged or shifted a little. Reds pass from i
        // = 17 on, where red is 151, and blues from i = 11 on, where blue is 153; no colour of one
        // picture meets the other's test.
        red = red || (c[0] > 150 && c[2] < 60);
        blue = blue || (c[2] > 150 && c[0] < 60);
    }
    EXPECT_TRUE(red && blue);
}

} // namespace
