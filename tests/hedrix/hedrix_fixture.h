// Running hedrix on files made byte by byte, and the texts it must print.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

inline const std::string HEDRIX_BANNER = "\nHEDRIX - PCX Image File Examination Utility\n\n";
inline const std::string HEDRIX_USAGE =
    "  Synopsis:  This public domain utility displays information contained in the\n"
    "             header of a Paintbrush (R) PCX-format image file.\n"
    "\n"
    "  Usage:     HEDRIX filename\n"
    "\n"
    "  Example:   HEDRIX picture.pcx\n";

// hedrix with the given arguments, run inside `folder` (names are relative
// to it), with the extra environment, e.g. {"PCXIMG_FAULT", "file_read:1"}.
inline ProgramRun run_hedrix(const std::string& folder, const std::vector<std::string>& arguments,
                             const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return run_in_folder("hedrix", folder, arguments, "", environment);
}

// A header followed by `data_bytes` zero bytes of image data (hedrix never
// decodes them) and, when given, a trailer: marker 0Ch and the 768 bytes.
inline Bytes pcx_with_data(const pcximg::PcxHeader& header, size_t data_bytes, const Bytes* trailer_palette = nullptr) {
    Bytes file = header_bytes(header);
    file.resize(file.size() + data_bytes, 0);
    if (trailer_palette != nullptr) {
        file.push_back(pcximg::PCX_TRAILER_MARKER);
        file.insert(file.end(), trailer_palette->begin(), trailer_palette->end());
    }
    return file;
}

// The one line of `text` that starts with `prefix`, without its newline;
// empty when there is none.
inline std::string line_starting(const std::string& text, const std::string& prefix) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(at, prefix.size(), prefix) == 0) {
            return text.substr(at, end - at);
        }
        at = end + 1;
    }
    return "";
}
