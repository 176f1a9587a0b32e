/*
 * Turns picture files into pixel values and RGB bytes by two separate routes. decode_picture goes
 * through the library: header, geometry check, optional trailer palette, line by line unpacking,
 * then colouring. oracle_rgb starts an outside program instead and hands what it printed to
 * parse_pnm, which yields the same three bytes per pixel, row by row, so both results can be
 * compared directly. Failures come back as ok left false, a false result or empty bytes.
 */
#include "tests/support/decode_picture.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "dos/dos_file.h"
#include "pcximg/format/image_file.h"
#include "tests/support/program_runner.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Large enough for every picture a test makes, small enough that a wild
// header cannot make the helper allocate gigabytes.
constexpr long long MAX_TEST_PIXELS = 1LL << 26;

// Pixels fill a byte from its high bits down: with 2 bits a pixel, x = 5 starts at bit 10, so it
// is in byte 1 with a shift of 8 - 2 - 2 = 4. This holds only for 1, 2, 4 or 8 bits, where no
// pixel straddles two bytes; geometry_fits admits no others.
uint32_t pixel_bits(const uint8_t* plane, int x, int bits_per_pixel) {
    const int bit = x * bits_per_pixel;
    const int shift = 8 - bits_per_pixel - bit % 8;
    return (plane[bit / 8] >> shift) & ((1u << bits_per_pixel) - 1);
}

void put_rgb(Bytes* rgb, size_t pixel, const uint8_t* colour) { std::memcpy(rgb->data() + 3 * pixel, colour, 3); }

// A value the palette cannot serve keeps the black that assign put there, for instance 200 in a
// file of 2 bits by 4 planes. With a trailer no bound is needed, since decode_picture sets
// has_trailer only for 8 bits by 1 plane, where values end at 255.
void fill_rgb(DecodedPicture* picture, const uint8_t* palette) {
    picture->rgb.assign(picture->values.size() * 3, 0);
    for (size_t pixel = 0; pixel < picture->values.size(); pixel++) {
        const uint32_t value = picture->values[pixel];
        if (picture->bits_per_pixel == 8 && picture->planes == 3) {
            const uint8_t colour[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                       static_cast<uint8_t>(value >> 16)};
            put_rgb(&picture->rgb, pixel, colour);
        } else if (picture->bits_per_pixel == 8 && picture->planes == 1 && !picture->has_trailer) {
            const uint8_t grey[3] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value),
                                     static_cast<uint8_t>(value)};
            put_rgb(&picture->rgb, pixel, grey);
        } else if (picture->has_trailer || value < PCX_HEADER_COLOURS) {
            put_rgb(&picture->rgb, pixel, palette + 3 * value);
        }
    }
}

// Run before anything is allocated or unpacked, because decode_lines and pixel_bits rely on these
// limits. The product is taken in long long so that two large sides cannot overflow int.
bool geometry_fits(const PcxHeader& header, int width, int height) {
    const int bits = header.bits_per_pixel;
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > MAX_TEST_PIXELS) {
        return false;
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
        return false;
    }
    // The planes of a pixel are joined in one uint32_t, so 8 bits by 4 planes is the most that
    // fits.
    if (header.plane_count < 1 || bits * header.plane_count > 32) {
        return false;
    }
    // A plane's line must hold the full width: 9 pixels of 1 bit do not fit in 1 byte, but do in
    // 2.
    return static_cast<long long>(width) * bits <= 8LL * pcx_get16(header.bytes_per_line);
}

// Sets ok only after the last line, so a failed seek or a short line leaves ok false with the
// remaining values still 0.
void decode_lines(ImageFile* image, DecodedPicture* picture) {
    const int32_t length = pcx_line_length(&image->header);
    const int bytes_per_line = pcx_get16(image->header.bytes_per_line);
    Bytes line(static_cast<size_t>(length));
    picture->values.assign(static_cast<size_t>(picture->width) * picture->height, 0);
    // The lines start right after the header, wherever earlier reads left the stream.
    if (file_seek(image->stream, PCX_HEADER_SIZE, FILE_SEEK_START) != 0) {
        return;
    }
    for (int y = 0; y < picture->height; y++) {
        if (!decode_line(image, line.data(), length)) {
            return;
        }
        uint32_t* row = picture->values.data() + static_cast<size_t>(y) * picture->width;
        for (int plane = 0; plane < picture->planes; plane++) {
            const uint8_t* plane_bytes = line.data() + static_cast<size_t>(plane) * bytes_per_line;
            for (int x = 0; x < picture->width; x++) {
                // Planes are merged by OR into values that start at 0: a 1-bit pixel set in planes
                // 0 and 2 becomes 1 | 4 = 5.
                row[x] |= pixel_bits(plane_bytes, x, picture->bits_per_pixel) << (plane * picture->bits_per_pixel);
            }
        }
    }
    picture->ok = true;
}

// Skips blanks and # comments, then reads decimal digits and stops on the first other character
// without consuming it. parse_pnm depends on that to find the one blank before the raster.
bool read_token(const std::string& data, size_t* at, long* number) {
    while (*at < data.size()) {
        if (data[*at] == '#') {
            while (*at < data.size() && data[*at] != '\n') {
                ++*at;
            }
        } else if (std::isspace(static_cast<unsigned char>(data[*at]))) {
            ++*at;
        } else {
            break;
        }
    }
    if (*at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[*at]))) {
        return false;
    }
    *number = 0;
    while (*at < data.size() && std::isdigit(static_cast<unsigned char>(data[*at]))) {
        *number = *number * 10 + (data[*at] - '0');
        // Checked after each digit, so the number cannot overflow, and the product of two accepted
        // sides stays within 2^48.
        if (*number > (1L << 24)) {
            return false;
        }
        ++*at;
    }
    return true;
}

} // namespace

// Size and layout are filled in as soon as the header is read, so they can be set in a picture
// whose ok is false. Once the image is open, every path reaches image_close.
DecodedPicture decode_picture(const std::string& path) {
    DecodedPicture picture;
    ImageFile* image = image_open(path.c_str(), 0);
    if (image == nullptr) {
        return picture;
    }
    if (read_header(image)) {
        const PcxHeader& header = image->header;
        // Both corners belong to the picture, so 0 to 319 is 320 pixels. Swapped corners give zero
        // or less, which geometry_fits refuses.
        picture.width = pcx_get16(header.x_max) - pcx_get16(header.x_min) + 1;
        picture.height = pcx_get16(header.y_max) - pcx_get16(header.y_min) + 1;
        picture.bits_per_pixel = header.bits_per_pixel;
        picture.planes = header.plane_count;
        if (geometry_fits(header, picture.width, picture.height)) {
            // A version-5 file too short for a trailer simply has none here.
            if (header.version == PCX_VERSION_3_0 && picture.bits_per_pixel == 8 && picture.planes == 1 &&
                read_vga_palette(image)) {
                picture.has_trailer = image->has_vga_palette == 1;
            }
            decode_lines(image, &picture);
            if (picture.ok) {
                // The palette is reached through the image, so colouring has to come before the
                // close.
                fill_rgb(&picture, image->palette);
            }
        }
    }
    // The picture tells what was read; a read stream's close adds nothing.
    static_cast<void>(image_close(image));
    return picture;
}

// tool_binary and oracle_rgb compare against these exact names; a new tool needs a branch in both.
const std::vector<std::string>& oracle_tools() {
    static const std::vector<std::string> tools{"pcxtoppm", "convert", "pillow", "ffmpeg"};
    return tools;
}

namespace {

// Converts to RGB first, so that palette pictures also give three bytes a pixel, then prints a P6
// header and the raw bytes for parse_pnm.
const char* const PILLOW_TO_PPM =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGB')\n"
    "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.tobytes())\n";

std::string tool_binary(const std::string& tool) {
    if (tool == "pcxtoppm") {
        return "/usr/bin/pcxtoppm";
    }
    if (tool == "convert") {
        return "/usr/bin/convert";
    }
    if (tool == "pillow") {
        return "/usr/bin/python3";
    }
    if (tool == "ffmpeg") {
        return "/usr/bin/ffmpeg";
    }
    return "";
}

} // namespace

bool oracle_available(const std::string& tool) {
    const std::string binary = tool_binary(tool);
    if (binary.empty() || access(binary.c_str(), X_OK) != 0) {
        return false;
    }
    if (tool == "pillow") {
        // The static makes the import test run once per process; later calls reuse its answer.
        static const bool has_pillow = run_program(binary, {"-c", "import PIL.Image"}).status == 0;
        return has_pillow;
    }
    return true;
}

// Each argument list makes its tool write a PNM picture to standard output. An unknown name
// returns before any program is started.
Bytes oracle_rgb(const std::string& tool, const std::string& pcx_path, int* width, int* height) {
    *width = 0;
    *height = 0;
    std::vector<std::string> arguments;
    if (tool == "pcxtoppm") {
        arguments = {pcx_path};
    } else if (tool == "convert") {
        arguments = {pcx_path, "-depth", "8", "ppm:-"};
    } else if (tool == "pillow") {
        arguments = {"-c", PILLOW_TO_PPM, pcx_path};
    } else if (tool == "ffmpeg") {
        arguments = {"-v", "error", "-i", pcx_path, "-f", "image2pipe", "-c:v", "ppm", "-pix_fmt", "rgb24", "-"};
    } else {
        return {};
    }
    const ProgramRun run = run_program(tool_binary(tool), arguments);
    Bytes rgb;
    if (run.status != 0 || !parse_pnm(run.out, &rgb, width, height)) {
        *width = 0;
        *height = 0;
        return {};
    }
    return rgb;
}

// The outputs are touched only after every check has passed, so a refused input leaves them as
// they were.
bool parse_pnm(const std::string& data, Bytes* rgb, int* width, int* height) {
    if (data.size() < 2 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) {
        return false;
    }
    const char kind = data[1];
    size_t at = 2;
    long w = 0, h = 0, maxval = 1;
    if (!read_token(data, &at, &w) || !read_token(data, &at, &h)) {
        return false;
    }
    // P4 has no maxval field, so its maxval stays 1 and reading one here would eat into the
    // raster.
    if (kind != '4' && (!read_token(data, &at, &maxval) || maxval < 1 || maxval > 65535)) {
        return false;
    }
    if (at >= data.size() || w <= 0 || h <= 0 || w * h > MAX_TEST_PIXELS) {
        return false;
    }
    ++at; // the single blank after the header
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t sample_bytes = maxval > 255 ? 2 : 1;
    const size_t channels = kind == '6' ? 3 : 1;
    // P4 rows are padded to whole bytes: a width of 10 takes 2 bytes a row.
    const size_t needed =
        kind == '4' ? static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h) : pixels * channels * sample_bytes;
    // Only a raster that is too short is refused; bytes after it are ignored.
    if (data.size() - at < needed) {
        return false;
    }
    const auto* raster = reinterpret_cast<const uint8_t*>(data.data() + at);
    rgb->assign(pixels * 3, 0);
    for (size_t pixel = 0; pixel < pixels; pixel++) {
        for (size_t channel = 0; channel < 3; channel++) {
            uint8_t value = 0;
            if (kind == '4') {
                const size_t x = pixel % static_cast<size_t>(w), y = pixel / static_cast<size_t>(w);
                const uint8_t byte = raster[y * static_cast<size_t>((w + 7) / 8) + x / 8];
                value = (byte >> (7 - x % 8)) & 1 ? 0 : 255; // PBM: 1 is black
            } else {
                // P5 has one sample a pixel, which is repeated for all three channels. In a 16-bit
                // P6, pixel 2 channel 1 is at (6 + 1) * 2 = 14.
                const size_t sample = (pixel * channels + (channels == 3 ? channel : 0)) * sample_bytes;
                // Two-byte samples are stored high byte first.
                const long raw = sample_bytes == 2 ? (raster[sample] << 8) | raster[sample + 1] : raster[sample];
                // Scales to 0..255, rounding to nearest: 1 of maxval 3 gives (255 + 1) / 3 = 85.
                // At maxval 255 the sample is unchanged.
                value = static_cast<uint8_t>((raw * 255 + maxval / 2) / maxval);
            }
            (*rgb)[pixel * 3 + channel] = value;
        }
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// Copies rgb as it is, so the caller must pass width * height * 3 bytes for the header to be true.
Bytes make_ppm(int width, int height, const Bytes& rgb) {
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(head.begin(), head.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    return ppm;
}
