// HEDRIX's whole run on any file. It must end with the status
// hedrix_property.h names, and give back every heap block and the file.
// Unlike the other targets it keeps a scratch file: the program's own
// opening, reading and closing of a named file are part of what it tests.
//
// What it prints goes to /dev/null: standard output here, standard error
// through libFuzzer's -close_fd_mask=2 (scripts/fuzz passes it), which keeps
// libFuzzer's own reports.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dos/dos_heap.h"
#include "dos_entry/dos_main.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/hedrix_property.h"

using namespace pcximg::dos;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const int null_output = open("/dev/null", O_WRONLY);
    if (null_output >= 0) {
        dup2(null_output, STDOUT_FILENO);
        close(null_output);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = scratch_path("hedrix.pcx");
    if (!write_scratch(path, data, size)) {
        std::fprintf(stderr, "fuzz_hedrix: the scratch file cannot be written\n");
        std::abort();
    }
    const long long heap_before = heap_blocks_in_use();
    const int descriptor_before = lowest_free_descriptor();
    char program[] = "hedrix";
    char* argv[] = {program, path.data(), nullptr};
    const int status = dos_main(2, argv);
    std::fflush(stdout);
    const int wanted = hedrix_expected_status(data, size);
    if (status != wanted) {
        std::fprintf(stderr, "fuzz_hedrix: status %d where %d was due\n", status, wanted);
        std::abort();
    }
    if (heap_blocks_in_use() != heap_before) {
        std::fprintf(stderr, "fuzz_hedrix: heap blocks left behind\n");
        std::abort();
    }
    if (lowest_free_descriptor() != descriptor_before) {
        std::fprintf(stderr, "fuzz_hedrix: the file was left open\n");
        std::abort();
    }
    return 0;
}
