// The least a whole-file decode must do: read the file in 64 KB blocks, as
// the kit's streams do, and look at every byte once where the read put it.
// Nothing is copied a second time: a copy between two buffers whose
// addresses lie a few bytes apart within a page meets the C library's slow
// path, and would measure that rather than the file.
//
//   stream_floor FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t BLOCK = 64 * 1024;

// Every byte of the block folded into the sums, eight at a time on four
// chains so that the loads, not the additions, set the pace.
void fold(const unsigned char* bytes, size_t size, uint64_t sums[4]) {
    size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        for (int chain = 0; chain < 4; ++chain) {
            uint64_t word;
            std::memcpy(&word, bytes + at + 8 * chain, sizeof word);
            sums[chain] += word;
        }
    }
    for (; at < size; ++at) {
        sums[0] += bytes[at];
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const int descriptor = open(argv[1], O_RDONLY);
    if (descriptor < 0) {
        std::fprintf(stderr, "ERROR: cannot open %s\n", argv[1]);
        return 2;
    }
    // Aligned, as the kit's stream buffers come from its heap.
    void* block = std::aligned_alloc(64, BLOCK);
    if (block == nullptr) {
        std::fprintf(stderr, "ERROR: out of memory\n");
        return 2;
    }
    uint64_t sums[4] = {};
    ssize_t got;
    while ((got = read(descriptor, block, BLOCK)) > 0) {
        fold(static_cast<const unsigned char*>(block), static_cast<size_t>(got), sums);
    }
    close(descriptor);
    std::free(block);
    std::printf("%llu\n", static_cast<unsigned long long>(sums[0] ^ sums[1] ^ sums[2] ^ sums[3]));
    return got < 0 ? 2 : 0;
}
