// make_fuzz_seeds SAMPLE_DIR CORPUS_DIR < sample list
//
// Writes the seed corpus of every fuzz target into CORPUS_DIR/hedrix,
// /display, /roundtrip and /decode_line: the kit's sample pictures (the
// "file mode" lines that make_samples prints, read from standard input) and
// hand-made files at the edges of the format, each with the leading bytes
// its target reads.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dos/exit_status.h"
#include "fuzz/fuzz_inputs.h"
#include "pc/video/mode_table.h"
#include "pcximg/format/pcx_format.h"
#include "tests/support/reference_rle.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

using Bytes = std::vector<uint8_t>;

// An upper bound: a file with fewer bytes after its header gives what it has.
constexpr size_t DECODE_SEED_STREAM = 4096; // enough of a sample's lines to start from
// Byte 0 of a seed holds this less one: split_decode_input reads 3 back as 1 + (3 & 7) = 4 calls.
constexpr int DECODE_SEED_LINES = 4;

// Holds each mode named in SCREEN_CHOICES, so that an edge file reaches all 21 pairs of adapter
// and mode; a mode added there is needed here too.
constexpr int16_t SHOWN_MODES[] = {4, 5, 6, 13, 14, 15, 16, 17, 18, 19, MODE_HERCULES_GRAPHICS};

// Set by main before the first add_seed, which builds its paths from it.
std::string corpus_dir;
int seeds_written = 0;

bool write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A failed write ends the whole program, so callers have no error to pass on. Names must differ
// within a target, or the later seed replaces the earlier.
void add_seed(const char* target, const std::string& name, const Bytes& bytes) {
    const std::string path = corpus_dir + "/" + target + "/" + name;
    if (!write_file(path, bytes)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(EXIT_FAILED);
    }
    ++seeds_written;
}

Bytes with_prefix(const Bytes& prefix, const Bytes& file) {
    Bytes bytes = prefix;
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

// The file for the display and round-trip targets on every adapter that
// has the mode, as it is and, for page 0 and `with_faults`, with a failing
// call of each kind.
void add_screen_seeds(const std::string& name, const Bytes& file, int16_t mode, int page, bool with_faults) {
    constexpr uint8_t FAULT_CALL = 1; // the second call of its kind fails
    for (const CardKind adapter : {CARD_VGA, CARD_EGA, CARD_CGA, CARD_HERCULES}) {
        // Negative for an adapter without the mode: mode 19 gives seeds for the VGA alone, mode 4
        // for VGA, EGA and CGA.
        const int choice = screen_choice_byte(adapter, mode);
        if (choice < 0) {
            continue;
        }
        const std::string seed = name + "-a" + std::to_string(adapter) + "-m" + std::to_string(mode);
        // The last round, kind == FAULT_KIND_COUNT, makes the seed without a failing call. Without
        // faults, or on another page, the loop starts there and runs once.
        for (int kind = with_faults && page == 0 ? 0 : FAULT_KIND_COUNT; kind <= FAULT_KIND_COUNT; ++kind) {
            const uint8_t fault = kind == FAULT_KIND_COUNT ? NO_FAULT : static_cast<uint8_t>(kind);
            // The four bytes in the order split_screen_input reads them; it adds 1 to the last, so
            // FAULT_CALL 1 means call 2.
            const Bytes bytes =
                with_prefix({static_cast<uint8_t>(choice), static_cast<uint8_t>(page), fault, FAULT_CALL}, file);
            const std::string variant =
                kind == FAULT_KIND_COUNT ? "" : std::string("-") + fault_kind_name(static_cast<FaultKind>(kind));
            add_seed("display", seed + "-p" + std::to_string(page) + variant, bytes);
            // The round trip ignores the page byte and its seed names carry no page, so a seed for
            // page 1 would only overwrite the one for page 0.
            if (page == 0) {
                add_seed("roundtrip", seed + variant, bytes);
            }
        }
    }
}

// Lines of `length` bytes from the image data, with and without a failing take.
void add_decode_seeds(const std::string& name, const Bytes& file, int32_t length) {
    // Without image data there is no stream to cut; this also keeps the iterators below in range
    // for the edge file shorter than a header.
    if (file.size() <= static_cast<size_t>(PCX_HEADER_SIZE)) {
        return;
    }
    const size_t end = std::min(file.size(), PCX_HEADER_SIZE + DECODE_SEED_STREAM);
    const Bytes stream(file.begin() + PCX_HEADER_SIZE, file.begin() + static_cast<std::ptrdiff_t>(end));
    for (const int failing_take : {0, 100}) {
        // The number of the failing take is 16 bits, low byte first. The high byte is fixed at 0
        // here, so a value above 255 would need it written too.
        Bytes bytes{DECODE_SEED_LINES - 1, static_cast<uint8_t>(failing_take), 0};
        // Each call asks for the same length, low byte first: 320 (140h) becomes 40h, 01h, 00h.
        // The length has 17 bits, so 131072 and up would lose its top; the sign, bit 7 of the
        // third byte, stays clear.
        for (int call = 0; call < DECODE_SEED_LINES; ++call) {
            bytes.push_back(static_cast<uint8_t>(length & 0xFF));
            bytes.push_back(static_cast<uint8_t>((length >> 8) & 0xFF));
            bytes.push_back(static_cast<uint8_t>((length >> 16) & 1));
        }
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        add_seed("decode_line", name + "-f" + std::to_string(failing_take), bytes);
    }
}

// edge_files fills this by position, so moving a field changes the meaning of its entries without
// a compile error.
struct Geometry {
    int version;
    int bits_per_pixel;
    int planes;
    int x_min;
    int x_max;
    int y_min;
    int y_max;
    int bytes_per_line;
};

// Checks nothing, so that impossible sizes reach the file as given. The header starts zeroed,
// which keeps the fields not set here at 0 and the seeds the same on every run.
Bytes header_of(const Geometry& g) {
    PcxHeader header{};
    header.manufacturer = PCX_MANUFACTURER;
    header.version = static_cast<uint8_t>(g.version);
    header.encoding = PCX_ENCODING_RLE;
    header.bits_per_pixel = static_cast<uint8_t>(g.bits_per_pixel);
    pcx_set16(&header.x_min, g.x_min);
    pcx_set16(&header.x_max, g.x_max);
    pcx_set16(&header.y_min, g.y_min);
    pcx_set16(&header.y_max, g.y_max);
    header.plane_count = static_cast<uint8_t>(g.planes);
    pcx_set16(&header.bytes_per_line, g.bytes_per_line);
    pcx_set16(&header.palette_type, PCX_PALETTE_COLOUR);
    for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; ++i) {
        // The cast wraps: entries 0 to 15 climb from 0 to 255, and entry 16 is 272 - 256 = 16.
        header.header_palette[i] = static_cast<uint8_t>(i * 17);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    return Bytes(bytes, bytes + PCX_HEADER_SIZE);
}

// A header and `lines` lines of a pattern that has runs and literals, C0h
// and up among them.
Bytes picture(const Geometry& g, int lines) {
    Bytes file = header_of(g);
    // A negative stride counts as 0, since a negative length would turn into a huge size for the
    // vector.
    const int length = g.planes * (g.bytes_per_line > 0 ? g.bytes_per_line : 0);
    for (int y = 0; y < lines; ++y) {
        Bytes line(static_cast<size_t>(length));
        for (int x = 0; x < length; ++x) {
            line[static_cast<size_t>(x)] = static_cast<uint8_t>((x / 7 + y) % 5 == 0 ? 0xC3 + y : x * 13 + y);
        }
        reference_encode_line(line, &file);
    }
    return file;
}

// Must be the last thing added: a PCX reader looks for the 256-colour palette at a fixed distance
// from the end of the file.
void add_trailer(Bytes* file) {
    file->push_back(PCX_TRAILER_MARKER);
    for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; ++i) {
        file->push_back(static_cast<uint8_t>(i * 7));
    }
}

struct EdgeFile {
    std::string name;
    Bytes bytes;
};

std::vector<EdgeFile> edge_files() {
    std::vector<EdgeFile> files;
    const Geometry ega{5, 1, 4, 0, 63, 0, 7, 8};
    // States 480 lines and holds none of them.
    files.push_back({"header-only", header_of({5, 1, 4, 0, 639, 0, 479, 80})});
    Bytes short_header = header_of(ega);
    short_header.resize(100);
    files.push_back({"short-header", short_header});
    Bytes wrong_maker = picture(ega, 8);
    wrong_maker[0] = 0x0B;
    files.push_back({"not-pcx", wrong_maker});
    Bytes encoding_two = picture(ega, 8);
    encoding_two[2] = 2;
    files.push_back({"encoding-2", encoding_two});
    files.push_back({"ega-small", picture(ega, 8)});
    Bytes cut = picture(ega, 8);
    // The eighth line loses its last 5 bytes, while the seven before it stay whole.
    cut.resize(cut.size() - 5);
    files.push_back({"cut-mid-line", cut});
    Bytes after_count = header_of({5, 1, 1, 0, 7, 0, 0, 2});
    // C5h announces a run of 5, but the byte to repeat is missing.
    after_count.push_back(0xC5);
    files.push_back({"ends-after-count", after_count});
    // Zero-length runs, a run across the plane boundary and one past the line's end.
    Bytes runs = header_of({5, 1, 2, 0, 15, 0, 1, 2});
    // A line is 2 planes of 2 bytes. C0 55 has count 0; C3 0F gives three bytes, the third in
    // plane 1; 01 completes the line. FF AA then asks for 63 bytes where the second line takes 4.
    for (const uint8_t b : {0xC0, 0x55, 0xC3, 0x0F, 0x01, 0xFF, 0xAA, 0x33, 0xC2, 0xF0, 0xC4, 0x0C}) {
        runs.push_back(b);
    }
    files.push_back({"odd-runs", runs});
    files.push_back({"version-3", picture({3, 1, 4, 0, 63, 0, 7, 8}, 8)});
    Bytes vga = picture({5, 8, 1, 0, 31, 0, 15, 32}, 16);
    add_trailer(&vga);
    files.push_back({"vga-trailer", vga});
    files.push_back({"vga-no-marker", picture({5, 8, 1, 0, 31, 0, 40, 32}, 41)});
    // At most 128 bytes of data follow the header, so the whole file is shorter than a trailer:
    // hedrix_expected_status wants 2 here.
    files.push_back({"vga-short", picture({5, 8, 1, 0, 15, 0, 3, 16}, 4)});
    // From -5 to -20 the width comes to -14; the next entry, 10 to 9, gives exactly 0.
    files.push_back({"negative-width", picture({5, 1, 1, -5, -20, 0, 3, 4}, 4)});
    files.push_back({"zero-width", picture({5, 1, 4, 10, 9, 0, 3, 2}, 4)});
    // y from 5 to 4 gives 0 lines, so reference_display_result has no line to decode and asks for
    // success if the header is valid.
    files.push_back({"no-lines", picture({5, 1, 4, 0, 63, 5, 4, 8}, 0)});
    files.push_back({"shifted-window", picture({2, 2, 1, 100, 419, 50, 60, 80}, 11)});
    // 640 pixels of one bit need 80 bytes a plane, and the stride gives 2.
    files.push_back({"narrow-stride", picture({5, 1, 4, 0, 639, 0, 3, 2}, 4)});
    files.push_back({"no-planes", picture({5, 1, 0, 0, 639, 0, 3, 80}, 4)});
    files.push_back({"many-planes", picture({5, 1, 9, 0, 31, 0, 2, 4}, 3)});
    files.push_back({"odd-stride", picture({0, 1, 1, 0, 719, 0, 3, 91}, 4)});
    files.push_back({"negative-stride", picture({5, 1, 4, 0, 63, 0, 3, -8}, 0)});
    files.push_back({"tall", picture({5, 1, 1, 0, 15, 0, 700, 2}, 701)});
    // A line of 255 * 32767 = 8355585 bytes; only the header is stored.
    files.push_back({"widest-line", header_of({5, 8, 255, -32768, 32766, 0, 1, 32767})});
    return files;
}

// The conversion for a mode: every screen with each dither, a small picture
// of a colour ramp (the prefix bytes are those of fuzz_mode_conversion).
void add_mode_conversion_seeds() {
    Bytes ramp;
    for (int i = 0; i < 96; ++i) {
        // The casts wrap red every 32 steps and blue from i = 16 on, while green falls steadily
        // from 255 to 65.
        ramp.insert(ramp.end(),
                    {static_cast<uint8_t>(i * 8), static_cast<uint8_t>(255 - i * 2), static_cast<uint8_t>(i * i)});
    }
    for (int screen = 0; screen < 20; ++screen) {
        for (int dither = 0; dither < 3; ++dither) {
            Bytes seed = {static_cast<uint8_t>(screen), static_cast<uint8_t>(dither),
                          static_cast<uint8_t>(dither == 2 ? 2 : 0), 15, 13};
            seed.insert(seed.end(), ramp.begin(), ramp.end());
            add_seed("mode_conversion", "screen" + std::to_string(screen) + "-" + std::to_string(dither), seed);
        }
    }
}

// An existing folder counts as success, so the tool can run again over its corpus. Only the last
// part of the path is made; its parent must exist.
bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds SAMPLE_DIR CORPUS_DIR < sample list\n");
        return EXIT_FAILED;
    }
    const std::string sample_dir = argv[1];
    corpus_dir = argv[2];
    // The empty name comes first because it makes CORPUS_DIR itself, which the others need.
    for (const char* target :
         {"", "/hedrix", "/display", "/roundtrip", "/decode_line", "/picture_load", "/mode_conversion"}) {
        if (!make_folder(corpus_dir + target)) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot make %s%s\n", corpus_dir.c_str(), target);
            return EXIT_FAILED;
        }
    }
    std::string name;
    int mode = 0;
    while (std::cin >> name >> mode) {
        std::ifstream in(sample_dir + "/" + name, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Also catches a sample that cannot be opened, since it reads as empty, and guarantees the
        // bytes that the memcpy below takes.
        if (file.size() < static_cast<size_t>(PCX_HEADER_SIZE)) {
            std::fprintf(stderr, "make_fuzz_seeds: %s is not a sample picture\n", name.c_str());
            return EXIT_FAILED;
        }
        PcxHeader header;
        std::memcpy(&header, file.data(), PCX_HEADER_SIZE);
        add_seed("hedrix", name, file);
        add_seed("picture_load", name, file);
        add_screen_seeds(name, file, static_cast<int16_t>(mode), 0, true);
        // The sample's own line length makes the seed's calls fall on its real scan lines.
        add_decode_seeds(name, file, pcx_line_length(&header));
    }
    for (const EdgeFile& edge : edge_files()) {
        add_seed("hedrix", edge.name, edge.bytes);
        add_seed("picture_load", edge.name, edge.bytes);
        for (const int16_t edge_mode : SHOWN_MODES) {
            // No failing calls here: they would multiply the seeds of each edge file by the number
            // of fault kinds plus one.
            add_screen_seeds(edge.name, edge.bytes, edge_mode, 0, false);
        }
        add_screen_seeds(edge.name, edge.bytes, 16, 1, false);
        add_screen_seeds(edge.name, edge.bytes, MODE_HERCULES_GRAPHICS, 1, false);
        add_decode_seeds(edge.name, edge.bytes, 16);
    }
    add_mode_conversion_seeds();
    std::printf("%d seeds in %s\n", seeds_written, corpus_dir.c_str());
    return 0;
}
