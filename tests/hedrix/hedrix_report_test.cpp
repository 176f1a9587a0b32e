// hedrix end to end: the report, both palette listings, the usage text and
// every message, byte for byte, with the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "tests/hedrix/hedrix_fixture.h"

using namespace pcximg;

namespace {

// The EGA default colours as a header palette (levels 0-3 x 84).
PcxHeader ega_header() {
    // Rows are red, green, blue. Level 1 becomes 54h, 2 becomes a8h and 3 becomes fch. Entry 6 is
    // a8 54 00 and not a8 a8 00, which shows as the 54 in the seventh column of the GREEN line.
    static const uint8_t levels[16][3] = {
        {0, 0, 0}, {0, 0, 2}, {0, 2, 0}, {0, 2, 2}, {2, 0, 0}, {2, 0, 2}, {2, 1, 0}, {2, 2, 2},
        {1, 1, 1}, {1, 1, 3}, {1, 3, 1}, {1, 3, 3}, {3, 1, 1}, {3, 1, 3}, {3, 3, 1}, {3, 3, 3},
    };
    PcxHeader header = make_header(PCX_VERSION_3_0, 1, 4, 640, 480, 80);
    pcx_set16(&header.h_dpi, 640);
    pcx_set16(&header.v_dpi, 480);
    for (int entry = 0; entry < 16; entry++) {
        for (int component = 0; component < 3; component++) {
            // The header keeps the three components of an entry side by side, while the listing
            // prints one line per component, so the test also covers that regrouping.
            header.header_palette[3 * entry + component] = static_cast<uint8_t>(levels[entry][component] * 84);
        }
    }
    return header;
}

TEST(HedrixReport, SixteenColourFileGivesReportAndHeaderPalette) {
    ScratchDir dir;
    // This is a version 5 file, so the trailer is looked for first. At 2128 bytes the search reads
    // offset 1359, a zero data byte, and hedrix falls back to the header palette.
    const Bytes file = pcx_with_data(ega_header(), 2000);
    write_bytes(dir.file("ega.pcx"), file);

    const ProgramRun run = run_hedrix(dir.path, {"ega.pcx"});

    // The whole output is compared, including the two blanks that end each palette line. The
    // corner (639, 479) is the size less one, because the maximum coordinates are inclusive.
    EXPECT_EQ(run.out, HEDRIX_BANNER +
                           "PCX filename: ega.pcx\n"
                           "Version: PC Paintbrush 3.0 and greater\n"
                           "Encoding: Run length\n"
                           "1 bits per pixel\n"
                           "Image from (0, 0) to (639, 479) pixels.\n"
                           "Created on a device with 640 x 480 dpi resolution\n"
                           "Number of color planes: 4\n"
                           "Bytes per color plane scan line: 80\n"
                           "Palette type: color or B&W\n"
                           "File header color palette:\n"
                           "\n"
                           "RED ...    0   0   0   0  a8  a8  a8  a8  54  54  54  54  fc  fc  fc  fc  \n"
                           "GREEN ...  0   0  a8  a8   0   0  54  a8  54  54  fc  fc  54  54  fc  fc  \n"
                           "BLUE ...   0  a8   0  a8   0  a8   0  a8  54  fc  54  fc  54  fc  54  fc  \n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_bytes(dir.file("ega.pcx")), file) << "hedrix must never write to the file";
}

// Red i, green 255 - i, blue 7i (mod 256): every entry differs, entry 10 has
// a red byte of 10, entry 0 a green byte of ff.
Bytes test_trailer() {
    // Red rises while green falls, so swapped components or a listing shifted by one entry cannot
    // pass unnoticed.
    Bytes palette;
    for (int entry = 0; entry < PCX_TRAILER_COLOURS; entry++) {
        palette.push_back(static_cast<uint8_t>(entry));
        palette.push_back(static_cast<uint8_t>(255 - entry));
        // The cast keeps the low byte: entry 37 gives 259, stored as 3, and entry 255 gives 1785,
        // stored as f9h.
        palette.push_back(static_cast<uint8_t>(entry * 7));
    }
    return palette;
}

// The texts for version bytes 5 and 2, the two versions most files here use: 5 makes hedrix search
// for a trailer, 2 does not.
const std::string VERSION_5_TEXT = "PC Paintbrush 3.0 and greater";
const std::string VERSION_2_TEXT = "PC Paintbrush 2.8 (with palette information)";

// The report on a file from vga_header().
std::string vga_report(const std::string& name, const std::string& version = VERSION_5_TEXT,
                       const std::string& encoding = "Run length") {
    return "PCX filename: " + name + "\nVersion: " + version + "\nEncoding: " + encoding +
           "\n"
           "8 bits per pixel\n"
           "Image from (0, 0) to (319, 199) pixels.\n"
           "Created on a device with 320 x 200 dpi resolution\n"
           "Number of color planes: 1\n"
           "Bytes per color plane scan line: 320\n"
           "Palette type: color or B&W\n";
}

PcxHeader vga_header(int version = PCX_VERSION_3_0) {
    // The header palette stays all zero, which zero_header_listing() relies on. The version
    // decides whether a file needs at least 769 bytes: version 5 seeks to the trailer, the others
    // may be shorter.
    PcxHeader header = make_header(version, 8, 1, 320, 200, 320);
    pcx_set16(&header.h_dpi, 320);
    pcx_set16(&header.v_dpi, 200);
    return header;
}

TEST(HedrixReport, VersionFiveTrailerGivesTheFull256ColourListing) {
    ScratchDir dir;
    const Bytes trailer = test_trailer();
    write_bytes(dir.file("vga.pcx"), pcx_with_data(vga_header(), 3000, &trailer));

    const ProgramRun run = run_hedrix(dir.path, {"vga.pcx"});

    std::string listing = "Extended 256-color palette:\n\nCOLOR   RED     GREEN   BLUE\n\n";
    for (int entry = 0; entry < 256; entry++) {
        char line[64];
        // Entry numbers are decimal padded with zeros, colour bytes are hex padded with blanks. A
        // line takes 28 characters, well inside the buffer.
        std::snprintf(line, sizeof line, " %03d      %2x      %2x     %2x\n", entry, trailer[3 * entry],
                      trailer[3 * entry + 1], trailer[3 * entry + 2]);
        listing += line;
    }
    // A blank line closes the listing after entry 255.
    listing += "\n";
    EXPECT_EQ(run.out, HEDRIX_BANNER + vga_report("vga.pcx") + listing);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // The exact padding of single lines, independent of the loop above.
    EXPECT_NE(run.out.find("\n 000       0      ff      0\n"), std::string::npos);
    // Entry 7 has green 255 - 7 = 248 = f8h and blue 7 * 7 = 49 = 31h.
    EXPECT_NE(run.out.find("\n 007       7      f8     31\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n 010       a      f5     46\n"), std::string::npos);
    EXPECT_NE(run.out.find("\n 255      ff       0     f9\n\n"), std::string::npos);
}

TEST(HedrixReport, HeaderPaletteBytePrintsAsPaddedLowerCaseHex) {
    ScratchDir dir;
    // Version 2.8 goes straight to the header palette, so a file of only 138 bytes, too short for
    // the trailer seek, is still read without error.
    PcxHeader header = vga_header(PCX_VERSION_2_8_PALETTE);
    header.header_palette[0] = 10;           // red of entry 0
    header.header_palette[3 * 15 + 1] = 255; // green of entry 15
    header.header_palette[3 * 7 + 2] = 0xAB; // blue of entry 7
    write_bytes(dir.file("pal.pcx"), pcx_with_data(header, 10));

    const ProgramRun run = run_hedrix(dir.path, {"pal.pcx"});

    // Ten must print as a blank and "a", not "0a". line_starting drops only the newline, so the
    // trailing blanks are compared too.
    EXPECT_EQ(line_starting(run.out, "RED ..."),
              "RED ...    a   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0  ");
    EXPECT_EQ(line_starting(run.out, "GREEN ..."),
              "GREEN ...  0   0   0   0   0   0   0   0   0   0   0   0   0   0   0  ff  ");
    EXPECT_EQ(line_starting(run.out, "BLUE ..."),
              "BLUE ...   0   0   0   0   0   0   0  ab   0   0   0   0   0   0   0   0  ");
    EXPECT_EQ(run.status, 0);
}

// What hedrix prints for a header palette of zeros. Each cell is four characters wide and the
// three labels are padded to ten, which lines the columns up.
std::string zero_header_listing() {
    std::string zeros;
    for (int entry = 0; entry < 16; entry++) {
        zeros += " 0  ";
    }
    return "File header color palette:\n\nRED ...   " + zeros + "\nGREEN ... " + zeros + "\nBLUE ...  " + zeros + "\n";
}

struct FileCase {
    const char* title;
    // A function, so the bytes of a case are built only when its turn comes in the loop.
    std::function<Bytes()> file; // written as "x.pcx"
    std::string out;             // after the banner
    std::string err;
    int status;
};

Bytes with_encoding(PcxHeader header, size_t data_bytes, const Bytes* trailer = nullptr) {
    // Zero replaces whatever the header had. The header is passed by value, so the caller's copy
    // keeps its own encoding.
    header.encoding = 0;
    return pcx_with_data(header, data_bytes, trailer);
}

TEST(HedrixReport, FilesThatAreShortInvalidOrWithoutTrailer) {
    // Static, so the lambdas below can use it without a capture and its address stays valid when
    // they are called later.
    static const Bytes trailer = test_trailer();
    const std::string read_error = "ERROR: cannot read file x.pcx\n";
    const std::string invalid = "ERROR: file x.pcx not valid PCX format\n";
    // An unreadable header leaves only the banner, while an invalid one still gets its report but
    // no listing. In version 5 the trailer seek follows even then, so 128 + 100 = 228 bytes give
    // both messages, the invalid one first. The limit is 769 bytes: with 768 the seek fails, and
    // with 769 it lands on the first header byte, which is not the marker.
    const std::vector<FileCase> cases = {
        {"empty file", [] { return Bytes{}; }, "", read_error, 2},
        {"127 bytes",
         [] {
             Bytes header = header_bytes(vga_header());
             // One byte short of the 128-byte header, the longest file whose header cannot be
             // read.
             header.pop_back();
             return header;
         },
         "", read_error, 2},
        {"encoding 0: report with Unknown, no listing",
         [] { return with_encoding(vga_header(PCX_VERSION_2_8_PALETTE), 2000); },
         vga_report("x.pcx", VERSION_2_TEXT, "Unknown"), invalid, 2},
        {"encoding 0 in version 5: the trailer seek still runs and fails on a short file",
         [] { return with_encoding(vga_header(), 100); }, vga_report("x.pcx", VERSION_5_TEXT, "Unknown"),
         invalid + read_error, 2},
        {"encoding 0 in version 5 with a trailer: no listing",
         [] { return with_encoding(vga_header(), 100, &trailer); }, vga_report("x.pcx", VERSION_5_TEXT, "Unknown"),
         invalid, 2},
        {"manufacturer 11",
         [] {
             PcxHeader header = vga_header(PCX_VERSION_2_8_PALETTE);
             // Only the manufacturer byte is wrong, so the report still says "Run length" and the
             // file is refused after it.
             header.manufacturer = 11;
             return pcx_with_data(header, 10);
         },
         vga_report("x.pcx", VERSION_2_TEXT), invalid, 2},
        {"version 5, 768 bytes: the trailer seek fails", [] { return pcx_with_data(vga_header(), 640); },
         vga_report("x.pcx"), read_error, 2},
        {"version 5, 769 bytes: no marker at the start", [] { return pcx_with_data(vga_header(), 641); },
         vga_report("x.pcx") + zero_header_listing(), "", 0},
        {"version 5, long, no marker", [] { return pcx_with_data(vga_header(), 5000); },
         vga_report("x.pcx") + zero_header_listing(), "", 0},
        {"version 5, trailer one byte off its place",
         [] {
             Bytes file = pcx_with_data(vga_header(), 1000, &trailer);
             // The extra byte pushes the marker to 770 bytes before the end. The search then reads
             // offset 1129 of 1898, the red byte of entry 0, which is 0 and not the marker.
             file.push_back(0);
             return file;
         },
         vga_report("x.pcx") + zero_header_listing(), "", 0},
        {"version 2 with a trailer: the trailer is ignored",
         [] { return pcx_with_data(vga_header(PCX_VERSION_2_8_PALETTE), 1000, &trailer); },
         vga_report("x.pcx", VERSION_2_TEXT) + zero_header_listing(), "", 0},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new folder for each case, so no x.pcx from the case before can be read by mistake.
        ScratchDir dir;
        write_bytes(dir.file("x.pcx"), c.file());
        const ProgramRun run = run_hedrix(dir.path, {"x.pcx"});
        EXPECT_EQ(run.out, HEDRIX_BANNER + c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(HedrixReport, VersionTexts) {
    // An unknown version is only named in the report; the run goes on and ends with status 0.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "PC Paintbrush 2.5"},
        {1, "Unknown version"},
        {2, "PC Paintbrush 2.8 (with palette information)"},
        {3, "PC Paintbrush 2.8 (without palette information)"},
        {4, "PC Paintbrush for Windows (not 3.0)"},
        {5, "PC Paintbrush 3.0 and greater"},
        {6, "Unknown version"},
        {255, "Unknown version"},
    };
    ScratchDir dir;
    for (const auto& [version, text] : cases) {
        SCOPED_TRACE(version);
        // The 1000 data bytes matter for version 5: with fewer than 641 the trailer seek would
        // fail and the status would be 2.
        write_bytes(dir.file("v.pcx"), pcx_with_data(vga_header(version), 1000));
        const ProgramRun run = run_hedrix(dir.path, {"v.pcx"});
        EXPECT_EQ(line_starting(run.out, "Version: "), "Version: " + text);
        EXPECT_EQ(run.status, 0) << run.err;
    }
}

TEST(HedrixReport, PaletteTypeLooksAtTheTwoLowBitsOfTheFirstByte) {
    // The field is stored low byte first, so 0x0102 has the first byte 02h and is grayscale, and
    // 0xFF00 has 00h and is unknown. In 0x0006 the low two bits are 2, so the higher bit is
    // ignored and it is grayscale too.
    const std::vector<std::pair<int, std::string>> cases = {
        {0x0001, "color or B&W"}, {0x0102, "grayscale"}, {0x0003, "unknown"}, {0x0000, "unknown"},
        {0x0201, "color or B&W"}, {0x0006, "grayscale"}, {0xFF00, "unknown"},
    };
    ScratchDir dir;
    for (const auto& [palette_type, text] : cases) {
        SCOPED_TRACE(palette_type);
        PcxHeader header = vga_header(PCX_VERSION_2_8_PALETTE);
        pcx_set16(&header.palette_type, palette_type);
        write_bytes(dir.file("p.pcx"), pcx_with_data(header, 10));
        const ProgramRun run = run_hedrix(dir.path, {"p.pcx"});
        EXPECT_EQ(line_starting(run.out, "Palette type: "), "Palette type: " + text);
    }
}

TEST(HedrixReport, SixteenBitFieldsAreSignedAndByteFieldsUnsigned) {
    ScratchDir dir;
    PcxHeader header = vga_header(PCX_VERSION_2_8_PALETTE);
    pcx_set16(&header.x_min, 0xFFFF);
    // The two bytes differ, so a reader that swapped them would print 513 in place of 258.
    pcx_set16(&header.y_min, 0x0102);
    pcx_set16(&header.x_max, 0x7FFF);
    pcx_set16(&header.y_max, 0x8000);
    pcx_set16(&header.h_dpi, 0xFFFE);
    pcx_set16(&header.v_dpi, 75);
    // 0xFF38 is 65336, which as a signed 16-bit value is 65336 - 65536 = -200.
    pcx_set16(&header.bytes_per_line, 0xFF38);
    // 200 and 255 are above 127; read as signed bytes they would print as -56 and -1.
    header.bits_per_pixel = 200;
    header.plane_count = 255;
    write_bytes(dir.file("s.pcx"), pcx_with_data(header, 10));

    const ProgramRun run = run_hedrix(dir.path, {"s.pcx"});

    EXPECT_EQ(line_starting(run.out, "Image from"), "Image from (-1, 258) to (32767, -32768) pixels.");
    EXPECT_EQ(line_starting(run.out, "Created on"), "Created on a device with -2 x 75 dpi resolution");
    EXPECT_EQ(line_starting(run.out, "Bytes per"), "Bytes per color plane scan line: -200");
    // This line has no label and begins with the number itself, so the value serves as the prefix;
    // a wrong value would make line_starting return an empty text.
    EXPECT_EQ(line_starting(run.out, "200 "), "200 bits per pixel");
    EXPECT_EQ(line_starting(run.out, "Number of"), "Number of color planes: 255");
    // Impossible coordinates and sizes are reported as they stand and do not make the file
    // invalid.
    EXPECT_EQ(run.status, 0);
}

TEST(HedrixArguments, NoArgumentGivesBannerAndUsage) {
    ScratchDir dir;
    const ProgramRun run = run_hedrix(dir.path, {});
    EXPECT_EQ(run.out, HEDRIX_BANNER);
    // The usage text goes to standard error here because the call was wrong; when asked for with
    // --help it goes to standard output with status 0.
    EXPECT_EQ(run.err, HEDRIX_USAGE);
    EXPECT_EQ(run.status, 2);
}

// --help and --version are asked for only as the only argument; the banner
// comes first as in every run. With more arguments the first is a file name.
TEST(HedrixArguments, HelpAndVersionAsTheOnlyArgument) {
    ScratchDir dir;
    const ProgramRun help = run_hedrix(dir.path, {"--help"});
    EXPECT_EQ(help.out, HEDRIX_BANNER + HEDRIX_USAGE);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    const ProgramRun version = run_hedrix(dir.path, {"--version"});
    EXPECT_EQ(version.out, HEDRIX_BANNER + "hedrix " PCXIMG_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);
    // A second argument turns --version into a file name, and the empty folder has no such file.
    const ProgramRun as_name = run_hedrix(dir.path, {"--version", "more"});
    EXPECT_EQ(as_name.out, HEDRIX_BANNER);
    EXPECT_EQ(as_name.err, "ERROR: cannot open file --version\n");
    EXPECT_EQ(as_name.status, 2);
}

TEST(HedrixArguments, OnlyTheFirstArgumentIsExamined) {
    ScratchDir dir;
    write_bytes(dir.file("a.pcx"), pcx_with_data(ega_header(), 2000));
    const ProgramRun alone = run_hedrix(dir.path, {"a.pcx"});
    // Neither the missing file nor the "-?" may have any effect, so the output must equal that of
    // the run with a.pcx alone.
    const ProgramRun with_more = run_hedrix(dir.path, {"a.pcx", "missing.pcx", "-?"});
    EXPECT_EQ(with_more.out, alone.out);
    EXPECT_EQ(with_more.err, "");
    EXPECT_EQ(with_more.status, 0);
}

TEST(HedrixArguments, NamesThatCannotBeOpened) {
    ScratchDir dir;
    // A folder with a picture's name exists but must be refused with the same message as a missing
    // file.
    ASSERT_EQ(mkdir(dir.file("folder.pcx").c_str(), 0755), 0);
    for (const std::string name : {"missing.pcx", "no/such/dir/x.pcx", "folder.pcx", ""}) {
        SCOPED_TRACE(name);
        const ProgramRun run = run_hedrix(dir.path, {name});
        EXPECT_EQ(run.out, HEDRIX_BANNER);
        EXPECT_EQ(run.err, "ERROR: cannot open file " + name + "\n");
        EXPECT_EQ(run.status, 2);
    }
}

TEST(HedrixArguments, MessagesNameTheFileAsTyped) {
    ScratchDir dir;
    // The folder must exist, since the system resolves "sub/.." through it when opening the name.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    // Fifty bytes are too few for a header, so the file opens but the read fails, giving a message
    // that carries the typed path.
    write_bytes(dir.file("short.pcx"), Bytes(50, PCX_MANUFACTURER));
    const ProgramRun run = run_hedrix(dir.path, {"sub/../short.pcx"});
    EXPECT_EQ(run.err, "ERROR: cannot read file sub/../short.pcx\n");
    EXPECT_EQ(run.status, 2);
}

} // namespace
