// Every input kept in this folder once broke a fuzz target; each must now
// pass that target's property, in the optimised and the sanitizer build
// alike. A file is libFuzzer's artifact as scripts/fuzz keeps it, renamed
// to start with its target: display-, roundtrip-, decode_line-, hedrix- or
// picture_load-, or a picture reader's (jpeg-, gif-, webp-, bmp-, tga-, png-).
// A file named pcxconv-refuses-... is one pcxconv must refuse with status 2
// and no output: a cut-short file an earlier reader made a whole picture of.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/decode_line_kept_property.h"
#include "fuzz/decode_line_property.h"
#include "fuzz/display_property.h"
#include "fuzz/encode_line_property.h"
#include "fuzz/format_reader_property.h"
#include "fuzz/hedrix_property.h"
#include "fuzz/mode_conversion_property.h"
#include "fuzz/picture_load_property.h"
#include "fuzz/roundtrip_property.h"
#include "programs/pcxconv/formats/readers.h"
#include "programs/pcxconv/png_file.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

namespace {

const char* const FOLDER = PCXIMG_SOURCE_DIR "/tests/fuzz_regressions";

bool starts_with(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

struct NamedReader {
    const char* prefix;
    FormatReader reader;
};

const NamedReader READERS[] = {
    {"jpeg-", {jpeg_read, jpeg_read_size, false}}, {"gif-", {gif_read, gif_read_size, true}},
    {"webp-", {webp_read, webp_read_size, false}}, {"bmp-", {bmp_read, bmp_read_size, false}},
    {"tga-", {tga_read, tga_read_size, false}},    {"png-", {png_read, png_read_size, false}},
};

// The inputs: every file of the folder but its source files.
std::vector<std::string> kept_inputs() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FOLDER)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && entry.path().extension() != ".cpp") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Empty when the input passes the property of the target its name starts with.
std::string replay(const std::string& name, const Bytes& input, const ScratchDir& dir) {
    const uint8_t* data = input.data();
    if (starts_with(name, "display-")) {
        return display_violation(data, input.size());
    }
    if (starts_with(name, "roundtrip-")) {
        return roundtrip_violation(data, input.size());
    }
    if (starts_with(name, "decode_line-")) {
        const std::string problem = decode_line_violation(data, input.size());
        if (problem.empty()) {
            const std::string kept = decode_line_kept_violation(data, input.size());
            return kept.empty() ? encode_line_violation(data, input.size()) : kept;
        }
        return problem;
    }
    if (starts_with(name, "mode_conversion-")) {
        return mode_conversion_violation(data, input.size());
    }
    if (starts_with(name, "picture_load-")) {
        return picture_load_violation(data, input.size());
    }
    for (const NamedReader& named : READERS) {
        if (starts_with(name, named.prefix)) {
            return format_reader_violation(named.reader, data, input.size());
        }
    }
    if (starts_with(name, "pcxconv-refuses-")) {
        const ProgramRun run = run_in_folder("pcxconv", dir.path, {std::string(FOLDER) + "/" + name, "out.pcx"});
        return run.status == 2 && !file_exists(dir.file("out.pcx")) ? "" : "pcxconv did not refuse it: " + run.err;
    }
    if (starts_with(name, "hedrix-")) {
        const ProgramRun run = run_in_folder("hedrix", FOLDER, {name});
        const int wanted = hedrix_expected_status(data, input.size());
        return run.status == wanted
                   ? ""
                   : "hedrix ended with " + std::to_string(run.status) + ", not " + std::to_string(wanted);
    }
    return "no fuzz target is named at the start of the file's name";
}

TEST(FuzzRegressions, EveryKeptInputPassesItsTargetsProperty) {
    const std::vector<std::string> names = kept_inputs();
    ScratchDir dir;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(replay(name, read_bytes(std::string(FOLDER) + "/" + name), dir), "");
    }
    RecordProperty("inputs", static_cast<int>(names.size()));
}

} // namespace
