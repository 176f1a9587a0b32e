// The least a whole-file decode must do: read the file in 64 KB blocks, as
// the kit's streams do, and copy every byte into a line buffer.
//
//   stream_floor FILE LINE_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    constexpr size_t BLOCK = 64 * 1024;
    const long line_bytes = argc == 3 ? std::atol(argv[2]) : 0;
    if (line_bytes < 1) {
        std::fprintf(stderr, "usage: %s FILE LINE_BYTES\n", argv[0]);
        return 2;
    }
    const int descriptor = open(argv[1], O_RDONLY);
    if (descriptor < 0) {
        std::fprintf(stderr, "ERROR: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<unsigned char> block(BLOCK);
    std::vector<unsigned char> line(static_cast<size_t>(line_bytes));
    size_t in_line = 0;
    unsigned checksum = 0;
    ssize_t got;
    while ((got = read(descriptor, block.data(), BLOCK)) > 0) {
        for (size_t at = 0; at < static_cast<size_t>(got);) {
            const size_t take = std::min(static_cast<size_t>(got) - at, line.size() - in_line);
            std::memcpy(line.data() + in_line, block.data() + at, take);
            at += take;
            in_line += take;
            if (in_line == line.size()) {
                checksum += line[line.size() - 1];
                in_line = 0;
            }
        }
    }
    close(descriptor);
    std::printf("%u\n", checksum);
    return got < 0 ? 2 : 0;
}
