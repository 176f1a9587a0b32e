// The readers of JPEG, GIF, WebP, BMP, TGA and PNG against Pillow's reading
// of files Pillow and ImageMagick wrote (and of the variants no tool
// writes, made byte by byte): the same pixels, in memory and through
// pcxconv; and the formats pcxconv refuses by name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/byte_source.h"
#include "programs/pcxconv/formats/picture_formats.h"
#include "programs/pcxconv/formats/picture_limits.h"
#include "tests/formats/format_files.h"
#include "tests/support/program_runner.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

// Empty when `got` is `file`'s independent reading, within its tolerance.
std::string difference(const FormatFile& file, const Picture* picture) {
    if (picture == nullptr) {
        return "no picture";
    }
    if (picture->width != file.width || picture->height != file.height) {
        return "size " + std::to_string(picture->width) + " x " + std::to_string(picture->height);
    }
    const Bytes got = picture_rgba(picture);
    for (size_t at = 0; at < got.size(); ++at) {
        if (std::abs(got[at] - file.rgba[at]) > file.tolerance) {
            return "pixel " + std::to_string(at / 4) + " channel " + std::to_string(at % 4) + ": " +
                   std::to_string(got[at]) + ", not " + std::to_string(file.rgba[at]);
        }
    }
    return "";
}

TEST(FormatReaders, ReadWhatPillowReads) {
    ASSERT_GT(format_files().size(), 40u);
    for (const FormatFile& file : format_files()) {
        std::string reason;
        const long long blocks = heap_blocks_in_use();
        Picture* picture = read_from_memory(file.bytes, DEFAULT_MAX_PIXELS, &reason);
        EXPECT_EQ(difference(file, picture), "") << file.name << ": " << reason;
        picture_free(picture);
        EXPECT_EQ(heap_blocks_in_use(), blocks) << file.name;
    }
}

// pcxconv reads each file from its name and keeps its pixels in the PCX file.
TEST(FormatReaders, PcxconvKeepsThePixels) {
    for (const FormatFile& file : format_files()) {
        const ProgramRun run = run_in_folder("pcxconv", format_folder(), {file.name, file.name + ".pcx"});
        ASSERT_EQ(run.status, 0) << file.name << ": " << run.err;
        Picture* picture = picture_load_pcx((format_folder() + "/" + file.name + ".pcx").c_str());
        EXPECT_EQ(difference(file, picture), "") << file.name;
        picture_free(picture);
    }
}

// Every picture is refused with its size one pixel past the limit, and read at it.
TEST(FormatReaders, PixelLimitCountsFromTheHeader) {
    for (const FormatFile& file : format_files()) {
        const int64_t pixels = static_cast<int64_t>(file.width) * file.height;
        std::string reason;
        Picture* refused = read_from_memory(file.bytes, pixels - 1, &reason);
        EXPECT_EQ(refused, nullptr) << file.name;
        EXPECT_EQ(reason, std::to_string(file.width) + " x " + std::to_string(file.height) +
                              " pixels, more than the limit of " + std::to_string(pixels - 1) + " (--max-pixels)")
            << file.name;
        picture_free(refused);
        Picture* read = read_from_memory(file.bytes, pixels, &reason);
        EXPECT_NE(read, nullptr) << file.name << ": " << reason;
        picture_free(read);
    }
}

// A picture that is shrunk anyway may be read smaller: a JPEG by the largest
// of 1/2, 1/4 and 1/8 that keeps the least size both ways (each pixel then
// near the mean of the pixels it stands for), every other format whole.
TEST(FormatReaders, JpegReadSmallerDownToTheLeastSize) {
    for (const FormatFile& file : format_files()) {
        const bool jpeg = file.name.rfind("jpeg-", 0) == 0;
        const int w = file.width;
        const int h = file.height;
        struct Case {
            int32_t least_width;
            int32_t least_height;
            int scale; // the JPEG's: the picture is 1/scale of the size, rounded up
        };
        const Case cases[] = {
            {0, 0, 1},         {w, h, 1},         {w / 2 + 1, 1, 1},
            {1, h / 2 + 1, 1}, {w / 2, h / 2, 2}, {w / 4, h / 4 + 1, 2},
            {w / 4, h / 4, 4}, {1, 1, 8},
        };
        for (const Case& c : cases) {
            ByteSource source = source_from_memory(file.bytes.data(), file.bytes.size());
            const PictureLimits limits{DEFAULT_MAX_PIXELS, PCX_LARGEST_SIDE, c.least_width, c.least_height};
            char reason[REASON_SIZE] = "";
            Picture* picture = read_picture(&source, &limits, reason);
            ASSERT_NE(picture, nullptr) << file.name << ": " << reason;
            const int scale = jpeg ? c.scale : 1;
            const std::string where =
                file.name + " at least " + std::to_string(c.least_width) + " x " + std::to_string(c.least_height);
            EXPECT_EQ(picture->width, (w + scale - 1) / scale) << where;
            EXPECT_EQ(picture->height, (h + scale - 1) / scale) << where;
            if (scale == 1) {
                EXPECT_EQ(difference(file, picture), "") << where;
            } else if (scale == 2 && picture->width == (w + 1) / 2) {
                const Bytes got = picture_rgba(picture);
                long total = 0;
                for (int y = 0; y < h / 2; ++y) {
                    for (int x = 0; x < w / 2; ++x) {
                        for (int channel = 0; channel < 3; ++channel) {
                            int sum = 0;
                            for (int at = 0; at < 4; ++at) {
                                sum += file.rgba[4 * ((2 * y + at / 2) * w + 2 * x + at % 2) + channel];
                            }
                            total += std::abs(4 * got[4 * (y * picture->width + x) + channel] - sum);
                        }
                    }
                }
                EXPECT_LT(total / (4.0 * 3 * (w / 2) * (h / 2)), 8.0) << where;
            }
            picture_free(picture);
        }
    }
}

// An end-of-picture marker in the middle of the coded data: libjpeg warns
// and fills the rest grey; pcxconv refuses, as for any warning of lost data.
TEST(FormatReaders, JpegWithDataMissingIsRefused) {
    for (const FormatFile& file : format_files()) {
        if (file.name.rfind("jpeg-", 0) != 0) {
            continue;
        }
        Bytes bytes = file.bytes;
        size_t scan = 0;
        while (scan + 1 < bytes.size() && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA)) {
            ++scan;
        }
        ASSERT_LT(scan + 1, bytes.size()) << file.name;
        const size_t middle = scan + (bytes.size() - scan) / 3;
        bytes[middle] = 0xFF;
        bytes[middle + 1] = 0xD9;
        std::string reason;
        Picture* picture = read_from_memory(bytes, DEFAULT_MAX_PIXELS, &reason);
        EXPECT_EQ(picture, nullptr) << file.name;
        EXPECT_EQ(reason.rfind("damaged JPEG file: ", 0), 0u) << file.name << ": " << reason;
        picture_free(picture);
    }
}

// Formats with a reader elsewhere, named in the message rather than
// passed to a reader made for other bytes.
TEST(FormatReaders, RefusedFormatsAreNamed) {
    struct Refused {
        const char* name;
        const char* magick_kind; // ImageMagick writes it; null: `bytes`
        Bytes bytes;
        const char* words;
    };
    const Refused refused[] = {
        {"photo.psd", "PSD:", {}, "a Photoshop (PSD) picture"},
        {"light.hdr", "HDR:", {}, "a Radiance HDR picture"},
        {"deep.pgm", "PGM:", {}, "a netpbm (PNM) picture"},
        {"colour.ppm", "PPM:", {}, "a netpbm (PNM) picture"},
        {"film.pic", nullptr, {0x53, 0x80, 0xF6, 0x34, 0, 0, 0, 0}, "a Softimage PIC picture"},
        {"unknown.bin", nullptr, {'I', 'I', '*', 0, 8, 0, 0, 0}, "not a picture pcxconv reads"},
    };
    ScratchDir folder;
    for (const Refused& kind : refused) {
        if (kind.magick_kind != nullptr) {
            ASSERT_EQ(run_program("/usr/bin/convert", {"-size", "9x7", "gradient:", "-depth", "16",
                                                       std::string(kind.magick_kind) + folder.file(kind.name)})
                          .status,
                      0);
        } else {
            write_bytes(folder.file(kind.name), kind.bytes);
        }
        const ProgramRun run = run_in_folder("pcxconv", folder.path, {kind.name, "out.pcx"});
        EXPECT_EQ(run.status, 2) << kind.name;
        const std::string ending =
            kind.magick_kind != nullptr || kind.words[0] == 'a' ? ", which pcxconv does not read" : "";
        EXPECT_EQ(run.err, std::string("ERROR: ") + kind.name + ": " + kind.words + ending + "\n");
        EXPECT_FALSE(file_exists(folder.file("out.pcx")));
    }
}

} // namespace
