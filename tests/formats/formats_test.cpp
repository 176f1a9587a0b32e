// The readers of JPEG, GIF, WebP, BMP, TGA and PNG against Pillow's reading
// of files Pillow and ImageMagick wrote (and of the variants no tool
// writes, made byte by byte): the same pixels, in memory and through
// pcxconv; and the formats pcxconv refuses by name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dos/dos_heap.h"
#include "programs/pcxconv/formats/picture_limits.h"
#include "tests/formats/format_files.h"
#include "tests/support/program_runner.h"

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
