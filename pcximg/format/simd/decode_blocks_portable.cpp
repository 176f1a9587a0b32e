// The block operations in plain 64-bit words, for any processor.
#include <bit>
#include <cstring>

#include "pcximg/format/simd/decode_blocks.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr int WORD_BYTES = 8;
constexpr uint64_t TOP_BITS = 0x8080808080808080ull;
// Multiplying gathers bit 0 of every byte into the top byte, byte 0 lowest.
constexpr uint64_t GATHER_BYTE_BITS = 0x0102040810204080ull;

struct PortableBlocks {
    // Copy and fill store 16 or 64 bytes whatever the length asked, so decode_blocks gives them
    // its scratch chunk, whose extra DECODE_BLOCK bytes take the overshoot.
    static constexpr bool STORES_EXACTLY = false;

    static uint64_t high_bytes(const uint8_t* block) {
        uint64_t high = 0;
        for (int word_at = 0; word_at < DECODE_BLOCK; word_at += WORD_BYTES) {
            uint64_t word;
            std::memcpy(&word, block + word_at, WORD_BYTES);
            // Byte 0 in memory has to be the word's lowest, as bit i of the mask stands for byte
            // i.
            if constexpr (std::endian::native == std::endian::big) {
                word = __builtin_bswap64(word);
            }
            // Bit 7 stays only where bit 6 is set too: C0h gives 1, BFh gives 0.
            const uint64_t flags = (word & (word << 1) & TOP_BITS) >> 7;
            high |= ((flags * GATHER_BYTE_BITS) >> 56) << word_at;
        }
        return high;
    }
    // Reads past `bytes` as well, within the input DECODE_BLOCK_INPUT guarantees.
    static void copy(uint8_t* to, const uint8_t* from, int32_t bytes) {
        std::memcpy(to, from, 16);
        if (bytes > 16) {
            std::memcpy(to + 16, from + 16, DECODE_BLOCK - 16);
        }
    }
    static void fill(uint8_t* to, uint8_t value, int32_t bytes) {
        std::memset(to, value, 16);
        if (bytes > 16) {
            std::memset(to + 16, value, DECODE_BLOCK - 16);
        }
    }
    // Returning 0 makes decode_chunk pass each block it takes to decode_items.
    static int32_t decode_whole(const uint8_t*, uint64_t, uint8_t*, int32_t, int32_t*) { return 0; }
};

} // namespace

int32_t decode_blocks_portable(FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length) {
    return decode_blocks<PortableBlocks>(stream, buffer, produced, length);
}

} // namespace pcximg
