#include "tests/crosscheck/crosscheck_support.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "tests/support/program_runner.h"

namespace {

constexpr int PICTURE_WIDTH = 133; // odd: 17 bytes a 1-bit plane, 133 an 8-bit one
constexpr int PICTURE_HEIGHT = 37;
constexpr int SOLID_WIDTH = 70;     // longer than one run of 63

int layout_index(int x, int y, int levels) {
    if (x < SOLID_WIDTH) {
        return (y / 8) % levels;
    }
    return (x * 3 + y * 5 + (x ^ y)) % levels;
}

// Well-spread colours for palette index i of n.
void palette_colour(int index, int count, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(index * 255 / (count - 1));
    rgb[1] = static_cast<uint8_t>((index * 97 + 40) % 256);
    rgb[2] = static_cast<uint8_t>(255 - (index * 53) % 256);
}

int s16(const Bytes& file, size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(file[at] | (file[at + 1] << 8)));
}

const char* version_text(uint8_t version) {
    static const char* const texts[] = {"PC Paintbrush 2.5",
                                        "Unknown version",
                                        "PC Paintbrush 2.8 (with palette information)",
                                        "PC Paintbrush 2.8 (without palette information)",
                                        "PC Paintbrush for Windows (not 3.0)",
                                        "PC Paintbrush 3.0 and greater"};
    return version <= PCX_VERSION_3_0 ? texts[version] : "Unknown version";
}

const char* palette_type_text(uint8_t first_byte) {
    switch (first_byte & 3) {
    case PCX_PALETTE_COLOUR:
        return "color or B&W";
    case PCX_PALETTE_GREY:
        return "grayscale";
    default:
        return "unknown";
    }
}

std::string format_entry(int entry, const uint8_t* rgb) {
    char line[64];
    std::snprintf(line, sizeof line, " %03d      %2x      %2x     %2x", entry, rgb[0], rgb[1], rgb[2]);
    return line;
}

std::string header_palette_rows(const Bytes& file) {
    static const char* const titles[3] = {"RED ...   ", "GREEN ... ", "BLUE ...  "};
    std::string rows;
    for (int component = 0; component < 3; component++) {
        rows += titles[component];
        for (int entry = 0; entry < PCX_HEADER_COLOURS; entry++) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "%2x  ", file[16 + 3 * entry + component]);
            rows += cell;
        }
        rows += "\n";
    }
    return rows;
}

}  // namespace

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
            rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(x < SOLID_WIDTH ? y * 7 : (x * 2 + y * 11) % 256);
        }
    }
    return picture;
}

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

std::string partition_mismatch(const std::vector<uint32_t>& values, const Bytes& theirs, int width) {
    if (values.size() * 3 != theirs.size()) {
        return "sizes differ: " + std::to_string(values.size()) + " and " + std::to_string(theirs.size() / 3) +
               " pixels";
    }
    std::map<uint32_t, uint32_t> colour_of_value, value_of_colour;
    for (size_t pixel = 0; pixel < values.size(); pixel++) {
        const uint32_t colour = theirs[3 * pixel] << 16 | theirs[3 * pixel + 1] << 8 | theirs[3 * pixel + 2];
        const auto [by_value, new_value] = colour_of_value.emplace(values[pixel], colour);
        const auto [by_colour, new_colour] = value_of_colour.emplace(colour, values[pixel]);
        if (by_value->second != colour || by_colour->second != values[pixel]) {
            std::ostringstream text;
            text << "pixel (" << pixel % width << ", " << pixel / width << "): value " << values[pixel]
                 << " as colour " << std::hex << colour << ", elsewhere value " << by_colour->second
                 << " / colour " << by_value->second;
            return text.str();
        }
    }
    return "";
}

std::string hedrix_report_mismatch(const std::string& folder, const std::string& name, const ExpectedLayout& asked) {
    const Bytes file = read_bytes(folder + "/" + name);
    if (file.size() < PCX_HEADER_SIZE) {
        return "file shorter than a header";
    }
    const int width = s16(file, 8) - s16(file, 4) + 1;
    const int height = s16(file, 10) - s16(file, 6) + 1;
    if (width != asked.width || height != asked.height || file[3] != asked.bits_per_pixel ||
        file[65] != asked.planes) {
        return "header does not hold what the encoder was asked for: " + std::to_string(width) + "x" +
               std::to_string(height) + ", " + std::to_string(file[3]) + " bits, " + std::to_string(file[65]) +
               " planes";
    }

    std::ostringstream report;
    report << "PCX filename: " << name << "\n";
    report << "Version: " << version_text(file[1]) << "\n";
    report << "Encoding: Run length\n";
    report << int(file[3]) << " bits per pixel\n";
    report << "Image from (" << s16(file, 4) << ", " << s16(file, 6) << ") to (" << s16(file, 8) << ", "
           << s16(file, 10) << ") pixels.\n";
    report << "Created on a device with " << s16(file, 12) << " x " << s16(file, 14) << " dpi resolution\n";
    report << "Number of color planes: " << int(file[65]) << "\n";
    report << "Bytes per color plane scan line: " << s16(file, 66) << "\n";
    report << "Palette type: " << palette_type_text(file[68]) << "\n";

    // A version-5 file is searched for a trailer, and one shorter than the
    // trailer cannot be: hedrix then reports the header and fails.
    const bool version_5 = file[1] == PCX_VERSION_3_0;
    const bool has_trailer_room = file.size() >= static_cast<size_t>(PCX_TRAILER_SIZE);
    const bool too_short = version_5 && !has_trailer_room;
    const size_t marker = has_trailer_room ? file.size() - PCX_TRAILER_SIZE : 0;
    std::string listing;
    if (too_short) {
        listing = "";
    } else if (version_5 && file[marker] == PCX_TRAILER_MARKER) {
        listing = "Extended 256-color palette:\n\nCOLOR   RED     GREEN   BLUE\n\n";
        for (int entry = 0; entry < PCX_TRAILER_COLOURS; entry++) {
            listing += format_entry(entry, file.data() + marker + 1 + 3 * entry) + "\n";
        }
        listing += "\n";
    } else {
        listing = "File header color palette:\n\n" + header_palette_rows(file);
    }
    const std::string expected_err = too_short ? "ERROR: cannot read file " + name + "\n" : "";

    const ProgramRun run = run_in_folder("hedrix", folder, {name});
    if (run.status != (too_short ? 2 : 0) || run.err != expected_err) {
        return "hedrix ended with status " + std::to_string(run.status) + ": " + run.err;
    }
    const std::string expected_out = "\nHEDRIX - PCX Image File Examination Utility\n\n" + report.str() + listing;
    if (run.out != expected_out) {
        return "hedrix printed:\n" + run.out + "expected:\n" + expected_out;
    }
    return "";
}
