/*
 * Makes test pictures with known pixels and checks hedrix's printed header report against what
 * other decoders read from the same file. The pictures come from arithmetic on the coordinates
 * alone, so repeated calls give identical pixels. The checkers return an empty string for
 * agreement and otherwise a text describing the first difference. For a report check, the outputs
 * of hedrix, pcxtoppm and identify are each parsed into the same HeaderValues, which are then
 * compared field by field, with the file's own bytes standing in where neither decoder lists the
 * palette.
 */
#include "tests/crosscheck/crosscheck_support.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <sstream>

#include "pcximg/format/pcx_format.h"
#include "tests/support/program_runner.h"

using namespace pcximg;

namespace {

constexpr int PICTURE_WIDTH = 133; // odd: 17 bytes a 1-bit plane, 133 an 8-bit one
constexpr int PICTURE_HEIGHT = 37;
constexpr int SOLID_WIDTH = 70; // longer than one run of 63

// Left of SOLID_WIDTH each row has one value, in bands of 8 rows, so an encoder meets a run it
// must split; to the right the values vary from pixel to pixel. With 16 levels, row 20 holds 20 /
// 8 = 2 across the band, and pixel (100, 20) gives (300 + 100 + 112) % 16 = 0. The 37 rows make
// only bands 0 to 4, so higher values come from the right part alone.
int layout_index(int x, int y, int levels) {
    if (x < SOLID_WIDTH) {
        return (y / 8) % levels;
    }
    return (x * 3 + y * 5 + (x ^ y)) % levels;
}

// Well-spread colours for palette index i of n.
void palette_colour(int index, int count, uint8_t* rgb) {
    // The count must be at least 2, since count - 1 is the divisor. Up to 256 entries red grows by
    // at least 1 per index, so no two entries share a colour: with 16 entries it is index * 17,
    // from 0 to 255.
    rgb[0] = static_cast<uint8_t>(index * 255 / (count - 1));
    rgb[1] = static_cast<uint8_t>((index * 97 + 40) % 256);
    rgb[2] = static_cast<uint8_t>(255 - (index * 53) % 256);
}

} // namespace

// Two colours give pure black and white, larger counts the spread palette, and 0 or less a
// full-colour picture that uses no palette.
RgbPicture synthetic_picture(int colours) {
    RgbPicture picture{PICTURE_WIDTH, PICTURE_HEIGHT, Bytes(PICTURE_WIDTH * PICTURE_HEIGHT * 3)};
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            uint8_t* rgb = picture.rgb.data() + 3 * (y * picture.width + x);
            if (colours == 2) {
                const uint8_t level = layout_index(x, y, 2) ? 255 : 0;
                rgb[0] = rgb[1] = rgb[2] = level;
            } else if (colours > 0) {
                palette_colour(layout_index(x, y, colours), colours, rgb);
            } else {
                // In a row of the full-colour picture red changes at every pixel (255 / 132 is
                // more than 1), green stays the same over all 133, and blue is flat for the first
                // 70. The three components thus give an encoder no runs, whole-row runs and a
                // mixture.
                rgb[0] = static_cast<uint8_t>(x * 255 / (picture.width - 1));
                rgb[1] = static_cast<uint8_t>(y * 255 / (picture.height - 1));
                rgb[2] = static_cast<uint8_t>(x < SOLID_WIDTH ? 128 : (x * y * 7) % 256);
            }
        }
    }
    return picture;
}

RgbPicture synthetic_grey() {
    RgbPicture picture{PICTURE_WIDTH, PICTURE_HEIGHT, Bytes(PICTURE_WIDTH * PICTURE_HEIGHT * 3)};
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            uint8_t* rgb = picture.rgb.data() + 3 * (y * picture.width + x);
            // The flat part needs no modulo: the last row gives 36 * 7 = 252, which still fits a
            // byte.
            rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(x < SOLID_WIDTH ? y * 7 : (x * 2 + y * 11) % 256);
        }
    }
    return picture;
}

// Both buffers hold 3 bytes a pixel. The sizes are compared first, so the loop can index both by
// the same offset; width serves only to turn that offset into coordinates for the message.
std::string rgb_mismatch(const Bytes& ours, const Bytes& theirs, int width) {
    if (ours.size() != theirs.size()) {
        return "sizes differ: " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) + " bytes";
    }
    for (size_t at = 0; at < ours.size(); at += 3) {
        if (ours[at] != theirs[at] || ours[at + 1] != theirs[at + 1] || ours[at + 2] != theirs[at + 2]) {
            std::ostringstream text;
            const size_t pixel = at / 3;
            text << "pixel (" << pixel % width << ", " << pixel / width << "): ours " << int(ours[at]) << ","
                 << int(ours[at + 1]) << "," << int(ours[at + 2]) << " theirs " << int(theirs[at]) << ","
                 << int(theirs[at + 1]) << "," << int(theirs[at + 2]);
            return text.str();
        }
    }
    return "";
}

// For decoders whose colours may differ from the file's: only the grouping of pixels has to agree,
// one colour to each value and one value to each colour.
std::string partition_mismatch(const std::vector<uint32_t>& values, const Bytes& theirs, int width) {
    if (values.size() * 3 != theirs.size()) {
        return "sizes differ: " + std::to_string(values.size()) + " and " + std::to_string(theirs.size() / 3) +
               " pixels";
    }
    std::map<uint32_t, uint32_t> colour_of_value, value_of_colour;
    for (size_t pixel = 0; pixel < values.size(); pixel++) {
        const uint32_t colour = theirs[3 * pixel] << 16 | theirs[3 * pixel + 1] << 8 | theirs[3 * pixel + 2];
        // emplace keeps an entry that is already there, so each iterator gives the first pairing
        // seen. Both directions are needed: if values 0 and 1 both come out black, the map by
        // value accepts them, but the map by colour still holds 0 for black and exposes the
        // second.
        const auto [by_value, new_value] = colour_of_value.emplace(values[pixel], colour);
        const auto [by_colour, new_colour] = value_of_colour.emplace(colour, values[pixel]);
        if (by_value->second != colour || by_colour->second != values[pixel]) {
            std::ostringstream text;
            text << "pixel (" << pixel % width << ", " << pixel / width << "): value " << values[pixel] << " as colour "
                 << std::hex << colour << ", elsewhere value " << by_colour->second << " / colour " << by_value->second;
            return text.str();
        }
    }
    return "";
}

namespace {

using Palette = std::vector<std::array<int, 3>>;

// The header fields hedrix prints, as numbers, and its palette listing.
struct HeaderValues {
    // -1 means that no line of the program's output supplied the field; a missing resolution is
    // recognised by it later.
    int bits_per_pixel = -1;
    int x_min = -1, y_min = -1, x_max = -1, y_max = -1;
    int h_dpi = -1, v_dpi = -1;
    int planes = -1;
    int bytes_per_line = -1;
    bool extended = false; // the palette listed is the 256-colour trailer
    Palette palette;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Reads hedrix's report back into numbers; the texts it prints around them
// are the report tests' business. The palette listing comes last.
HeaderValues parse_hedrix_report(const std::string& out) {
    HeaderValues values;
    const std::vector<std::string> lines = lines_of(out);
    for (size_t i = 0; i < lines.size(); i++) {
        const char* line = lines[i].c_str();
        // Each pattern is tried on each line. One that does not match leaves its fields as they
        // were, so the order of the header lines does not matter.
        std::sscanf(line, "%d bits per pixel", &values.bits_per_pixel);
        std::sscanf(line, "Image from (%d, %d) to (%d, %d) pixels.", &values.x_min, &values.y_min, &values.x_max,
                    &values.y_max);
        std::sscanf(line, "Created on a device with %d x %d dpi resolution", &values.h_dpi, &values.v_dpi);
        std::sscanf(line, "Number of color planes: %d", &values.planes);
        std::sscanf(line, "Bytes per color plane scan line: %d", &values.bytes_per_line);
        if (lines[i] == "Extended 256-color palette:") {
            values.extended = true;
            for (size_t row = i + 1; row < lines.size(); row++) {
                int entry = 0;
                unsigned red = 0, green = 0, blue = 0;
                // Rows without four numbers are skipped. The entry number is read but not kept:
                // colours are stored in the order of their lines.
                if (std::sscanf(lines[row].c_str(), " %d %x %x %x", &entry, &red, &green, &blue) == 4) {
                    values.palette.push_back({int(red), int(green), int(blue)});
                }
            }
            break;
        } else if (lines[i] == "File header color palette:") {
            // A component row missing from the listing leaves its -1 in place, which equals no
            // palette byte, so the final comparison fails.
            values.palette.assign(PCX_HEADER_COLOURS, {-1, -1, -1});
            for (size_t row = i + 1; row < lines.size(); row++) {
                std::istringstream cells(lines[row]);
                std::string title, dots;
                cells >> title >> dots;
                const int component = title == "RED" ? 0 : title == "GREEN" ? 1 : title == "BLUE" ? 2 : -1;
                // The listing has a row per component and a column per entry, so the cells of the
                // GREEN row go to component 1 of entries 0 to 15. Rows with another title have
                // component -1 and are passed over.
                for (int entry = 0; component >= 0 && entry < PCX_HEADER_COLOURS; entry++) {
                    cells >> std::hex >> values.palette[entry][component];
                }
            }
            break;
        }
    }
    return values;
}

// The header as netpbm's decoder reports it (pcxtoppm -verbose), with the
// header palette when it lists one (files of up to 16 colours).
HeaderValues netpbm_header(const std::string& path) {
    HeaderValues values;
    const ProgramRun run = run_program("/usr/bin/pcxtoppm", {"-verbose", path});
    // The verbose report is taken from the error stream, as pcxtoppm writes the converted picture
    // to its standard output.
    for (const std::string& text : lines_of(run.err)) {
        const char* line = text.c_str();
        int palette_info = 0, entry = 0;
        std::array<int, 3> rgb{};
        std::sscanf(line, "pcxtoppm: BitsPerPixel: %d", &values.bits_per_pixel);
        std::sscanf(line, "pcxtoppm: Xmin: %d Ymin: %d Xmax: %d Ymax: %d", &values.x_min, &values.y_min, &values.x_max,
                    &values.y_max);
        std::sscanf(line, "pcxtoppm: Planes: %d BytesPerLine: %d PaletteInfo: %d", &values.planes,
                    &values.bytes_per_line, &palette_info);
        // An entry is taken only when its number is the next index, so a position in the palette
        // is also the entry's number.
        if (std::sscanf(line, "pcxtoppm: %d: %d/%d/%d", &entry, &rgb[0], &rgb[1], &rgb[2]) == 4 &&
            entry == static_cast<int>(values.palette.size())) {
            values.palette.push_back(rgb);
        }
    }
    return values;
}

// ImageMagick's reading of the resolution and, for palette pictures, of the
// colour map. It shows a resolution only when both values are set.
HeaderValues imagemagick_header(const std::string& path) {
    HeaderValues values;
    const ProgramRun run = run_program("/usr/bin/identify", {"-verbose", path});
    bool in_colormap = false;
    for (const std::string& text : lines_of(run.out)) {
        const char* line = text.c_str();
        std::sscanf(line, " Resolution: %dx%d", &values.h_dpi, &values.v_dpi);
        int entry = 0;
        std::array<int, 3> rgb{};
        if (text.find("Colormap:") != std::string::npos) {
            in_colormap = true;
        } else if (in_colormap && std::sscanf(line, " %d: (%d,%d,%d)", &entry, &rgb[0], &rgb[1], &rgb[2]) == 4 &&
                   entry == static_cast<int>(values.palette.size())) {
            values.palette.push_back(rgb);
        } else {
            // The first line that is not the next entry ends the colour map, so lines of the same
            // shape elsewhere in the output are not taken for colours.
            in_colormap = false;
        }
    }
    return values;
}

// The caller must provide 3 * count readable bytes, in red, green, blue order.
Palette palette_bytes(const uint8_t* bytes, int count) {
    Palette palette;
    for (int entry = 0; entry < count; entry++) {
        palette.push_back({bytes[3 * entry], bytes[3 * entry + 1], bytes[3 * entry + 2]});
    }
    return palette;
}

std::string palette_text(const Palette& palette) {
    std::ostringstream text;
    for (const auto& rgb : palette) {
        text << rgb[0] << "/" << rgb[1] << "/" << rgb[2] << " ";
    }
    return text.str();
}

std::string compare(const char* field, int printed, int decoded) {
    if (printed == decoded) {
        return "";
    }
    return std::string(field) + ": hedrix printed " + std::to_string(printed) + ", the decoder read " +
           std::to_string(decoded);
}

} // namespace

bool header_oracles_available() { return oracle_available("pcxtoppm") && oracle_available("convert"); }

std::string hedrix_report_mismatch(const std::string& folder, const std::string& name, const ExpectedLayout& asked) {
    const std::string path = folder + "/" + name;
    const Bytes file = read_bytes(path);
    // The version byte and the header palette are read straight from the file's bytes further
    // down, which needs a whole header.
    if (file.size() < PCX_HEADER_SIZE) {
        return "file shorter than a header";
    }
    // A version-5 file is searched for a trailer, and one shorter than the
    // trailer cannot be: hedrix then reports the header and fails.
    const bool version_5 = file[1] == PCX_VERSION_3_0;
    const bool too_short = version_5 && file.size() < static_cast<size_t>(PCX_TRAILER_SIZE);
    const std::string expected_err = too_short ? "ERROR: cannot read file " + name + "\n" : "";
    const ProgramRun run = run_in_folder("hedrix", folder, {name});
    // The error text must match exactly, so a run that succeeds but prints anything there is also
    // a mismatch.
    if (run.status != (too_short ? 2 : 0) || run.err != expected_err) {
        return "hedrix ended with status " + std::to_string(run.status) + ": " + run.err;
    }
    const HeaderValues printed = parse_hedrix_report(run.out);
    // The corners are inclusive: 0 to 132 is a width of 133.
    if (printed.x_max - printed.x_min + 1 != asked.width || printed.y_max - printed.y_min + 1 != asked.height ||
        printed.bits_per_pixel != asked.bits_per_pixel || printed.planes != asked.planes) {
        return "hedrix does not report what the encoder was asked for:\n" + run.out;
    }

    const HeaderValues netpbm = netpbm_header(path);
    // A field pcxtoppm did not report is still -1 and so differs from the ordinary number hedrix
    // printed.
    for (const std::string& difference :
         {compare("bits per pixel", printed.bits_per_pixel, netpbm.bits_per_pixel),
          compare("x_min", printed.x_min, netpbm.x_min), compare("y_min", printed.y_min, netpbm.y_min),
          compare("x_max", printed.x_max, netpbm.x_max), compare("y_max", printed.y_max, netpbm.y_max),
          compare("planes", printed.planes, netpbm.planes),
          compare("bytes per line", printed.bytes_per_line, netpbm.bytes_per_line)}) {
        if (!difference.empty()) {
            return difference;
        }
    }
    const HeaderValues imagemagick = imagemagick_header(path);
    // With no resolution from ImageMagick, hedrix must have printed a 0 in at least one direction:
    // 0 x 72 passes, 72 x 72 does not.
    if (imagemagick.h_dpi < 0) {
        if (printed.h_dpi != 0 && printed.v_dpi != 0) {
            return "resolution: hedrix printed " + std::to_string(printed.h_dpi) + " x " +
                   std::to_string(printed.v_dpi) + ", ImageMagick read none";
        }
    } else {
        for (const std::string& difference :
             {compare("h_dpi", printed.h_dpi, imagemagick.h_dpi), compare("v_dpi", printed.v_dpi, imagemagick.v_dpi)}) {
            if (!difference.empty()) {
                return difference;
            }
        }
    }
    // Returning here also keeps the marker lookup below inside the file, since a version-5 file
    // that gets past this point has at least PCX_TRAILER_SIZE bytes.
    if (too_short) {
        return printed.palette.empty() ? "" : "hedrix listed a palette it could not read";
    }

    // The palette hedrix lists, against the decoders that show the same one:
    // netpbm lists the header palette of files up to 16 colours, ImageMagick
    // the trailer as its colour map. The rest only the file's bytes hold.
    const bool has_trailer = version_5 && file[file.size() - PCX_TRAILER_SIZE] == PCX_TRAILER_MARKER;
    if (printed.extended != has_trailer) {
        return has_trailer ? "hedrix did not list the trailer" : "hedrix listed a trailer the file does not have";
    }
    Palette expected;
    if (has_trailer) {
        // A colour map of any other length is not used. The file's last bytes are then read
        // directly, with + 1 to step over the marker before the first colour.
        expected = imagemagick.palette.size() == static_cast<size_t>(PCX_TRAILER_COLOURS)
                       ? imagemagick.palette
                       : palette_bytes(file.data() + file.size() - PCX_TRAILER_SIZE + 1, PCX_TRAILER_COLOURS);
    } else {
        expected = netpbm.palette.size() == static_cast<size_t>(PCX_HEADER_COLOURS)
                       ? netpbm.palette
                       : palette_bytes(file.data() + offsetof(PcxHeader, header_palette), PCX_HEADER_COLOURS);
    }
    // Both the number of entries and each component must agree, so a listing cut short fails as
    // well.
    if (printed.palette != expected) {
        return "palette: hedrix listed " + palette_text(printed.palette) + "\nexpected " + palette_text(expected);
    }
    return "";
}
