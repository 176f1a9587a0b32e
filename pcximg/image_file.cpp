#include "pcximg/image_file.h"

#include <bit>
#include <cstring>

#include "dos/dos_heap.h"

namespace {

constexpr uint64_t TOP_BITS = 0x8080808080808080ull;
constexpr int WORD_BYTES = 8;

// Marks, in bit 7 of each byte, the bytes of word that are count bytes
// (both top bits set).
uint64_t count_bytes_in(uint64_t word) {
    return word & (word << 1) & TOP_BITS;
}

// Position in memory order of the first byte marked by count_bytes_in.
int first_marked_byte(uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(marks) / 8;
    } else {
        return std::countl_zero(marks) / 8;
    }
}

// Stores a run of `count` bytes `value`, cut at the line's end; returns the
// new number of bytes produced.
int32_t store_run(uint8_t* buffer, int32_t produced, int32_t length, int count, uint8_t value) {
    const int32_t left = length - produced;
    const int32_t stored = count < left ? count : left;
    std::memset(buffer + produced, value, static_cast<size_t>(stored));
    return produced + stored;
}

// Bulk decoding: each step takes a stretch of up to eight literals with one
// word load, then one item, without a branch on the item's kind. Steps
// write a little ahead of what they decode, so they work in a scratch
// block that is copied out exactly: the line buffer never holds a byte the
// item rules did not put there, even when a later read fails.
constexpr int STEP_MOST_INPUT = WORD_BYTES + 2;
constexpr int STEP_MOST_OUTPUT = WORD_BYTES + PCX_MAX_RUN;
constexpr int CHUNK_OUTPUT = 192;  // a chunk ends once it has produced this much
constexpr int CHUNK_STEPS = 64;
constexpr int RUN_STORE = 64;      // a long run is stored as eight words
constexpr int SCRATCH_SIZE = CHUNK_OUTPUT + WORD_BYTES + RUN_STORE;
constexpr int SHORT_RUN = WORD_BYTES;
constexpr uint64_t BYTE_REPEAT = 0x0101010101010101ull;

void store_word(uint8_t* at, uint64_t word) {
    std::memcpy(at, &word, WORD_BYTES);
}

// Decodes in chunks while a whole chunk of input is buffered and a whole
// chunk of output fits the line; returns the new number produced.
int32_t decode_chunks(FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length) {
    uint8_t scratch[SCRATCH_SIZE];
    uint8_t* in = stream->next;
    const uint8_t* const end = stream->limit;
    for (;;) {
        const int32_t left = length - produced;
        const ptrdiff_t available = end - in;
        if (left <= STEP_MOST_OUTPUT || available < STEP_MOST_INPUT) {
            break;
        }
        const int32_t target = left - STEP_MOST_OUTPUT < CHUNK_OUTPUT ? left - STEP_MOST_OUTPUT : CHUNK_OUTPUT;
        const ptrdiff_t steps_buffered = available / STEP_MOST_INPUT;
        const int steps = steps_buffered < CHUNK_STEPS ? static_cast<int>(steps_buffered) : CHUNK_STEPS;
        int32_t out = 0;
        for (int step = 0; step < steps && out < target; ++step) {
            uint64_t word;
            std::memcpy(&word, in, WORD_BYTES);
            const int literals = first_marked_byte(count_bytes_in(word));
            store_word(scratch + out, word);
            out += literals;
            in += literals;
            // One item, literal or pair, chosen by arithmetic rather than a branch.
            const uint32_t byte = in[0];
            const uint32_t is_pair = (byte & PCX_RUN_FLAG) == PCX_RUN_FLAG;
            const uint32_t value = byte ^ ((byte ^ in[1]) & (0u - is_pair));
            const int32_t count = is_pair ? static_cast<int32_t>(byte & PCX_COUNT_MASK) : 1;
            in += 1 + is_pair;
            const uint64_t repeated = value * BYTE_REPEAT;
            store_word(scratch + out, repeated);
            if (count > SHORT_RUN) {
                for (int at = WORD_BYTES; at < RUN_STORE; at += WORD_BYTES) {
                    store_word(scratch + out + at, repeated);
                }
            }
            out += count;
        }
        std::memcpy(buffer + produced, scratch, static_cast<size_t>(out));
        produced += out;
    }
    stream->next = in;
    return produced;
}

// Decodes whole items straight from the stream's buffer while they are
// buffered: the same bytes, in the same order, that file_get_byte would
// give. Returns the new number produced; stops early when an item is not
// wholly buffered.
int32_t decode_buffered(FileStream* stream, uint8_t* buffer, int32_t produced, int32_t length) {
    uint8_t* in = stream->next;
    const uint8_t* const end = stream->limit;
    while (produced < length) {
        const ptrdiff_t available = end - in;
        if (available >= WORD_BYTES && length - produced >= WORD_BYTES) {
            uint64_t word;
            std::memcpy(&word, in, WORD_BYTES);
            const uint64_t marks = count_bytes_in(word);
            if (marks == 0) {
                std::memcpy(buffer + produced, in, WORD_BYTES);
                in += WORD_BYTES;
                produced += WORD_BYTES;
                continue;
            }
            const int literals = first_marked_byte(marks);
            std::memcpy(buffer + produced, in, static_cast<size_t>(literals));
            in += literals;
            produced += literals;
            if (end - in < 2) {
                break;
            }
            produced = store_run(buffer, produced, length, in[0] & PCX_COUNT_MASK, in[1]);
            in += 2;
            continue;
        }
        if (available < 1) {
            break;
        }
        const uint8_t byte = in[0];
        if ((byte & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            buffer[produced++] = byte;
            ++in;
            continue;
        }
        if (available < 2) {
            break;
        }
        produced = store_run(buffer, produced, length, byte & PCX_COUNT_MASK, in[1]);
        in += 2;
    }
    stream->next = in;
    return produced;
}

} // namespace

ImageFile* image_open(const char* file_name, int for_writing) {
    ImageFile* image = static_cast<ImageFile*>(heap_alloc_zeroed(1, sizeof(ImageFile)));
    if (image == nullptr) {
        return nullptr;
    }
    image->stream = file_open(file_name, for_writing ? "wb" : "rb");
    if (image->stream == nullptr) {
        heap_free(image);
        return nullptr;
    }
    image->palette = image->header.header_palette;
    image->has_vga_palette = 0;
    return image;
}

namespace {

// Frees the trailer palette (if loaded) and the record.
void free_image(ImageFile* image) {
    if (image->has_vga_palette) {
        heap_free(image->palette);
    }
    heap_free(image);
}

} // namespace

int image_close(ImageFile* image) {
    if (image == nullptr) {
        return 0;
    }
    const int closed = file_close(image->stream) == 0;
    free_image(image);
    return closed;
}

void image_discard(ImageFile* image) {
    if (image == nullptr) {
        return;
    }
    file_discard(image->stream);
    free_image(image);
}

int read_header(ImageFile* image) {
    if (file_seek(image->stream, 0, FILE_SEEK_START) != 0) {
        return 0;
    }
    if (file_read(&image->header, PCX_HEADER_SIZE, 1, image->stream) != 1) {
        return 0;
    }
    return pcx_header_is_valid(&image->header);
}

int read_vga_palette(ImageFile* image) {
    if (file_seek(image->stream, -PCX_TRAILER_SIZE, FILE_SEEK_END) != 0) {
        return 0;
    }
    const int marker = file_get_byte(image->stream);
    if (marker == FILE_EOF) {
        return 0;
    }
    if (marker != PCX_TRAILER_MARKER) {
        return 1;
    }
    uint8_t* block = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (block == nullptr) {
        return 0;
    }
    if (file_read(block, 3, PCX_TRAILER_COLOURS, image->stream) != PCX_TRAILER_COLOURS) {
        heap_free(block);
        return 0;
    }
    // A second load replaces the first block, which would otherwise be lost.
    if (image->has_vga_palette) {
        heap_free(image->palette);
    }
    image->palette = block;
    image->has_vga_palette = 1;
    return 1;
}

int decode_line(ImageFile* image, uint8_t* buffer, int32_t length) {
    FileStream* stream = image->stream;
    int32_t produced = 0;
    while (produced < length) {
        produced = decode_chunks(stream, buffer, produced, length);
        produced = decode_buffered(stream, buffer, produced, length);
        if (produced >= length) {
            break;
        }
        // The buffer ran dry inside an item: take it through the byte operations.
        const int byte = file_get_byte(stream);
        if (byte == FILE_EOF) {
            return 0;
        }
        if ((byte & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            buffer[produced++] = static_cast<uint8_t>(byte);
            continue;
        }
        const int value = file_get_byte(stream);
        if (value == FILE_EOF) {
            return 0;
        }
        produced = store_run(buffer, produced, length, byte & PCX_COUNT_MASK, static_cast<uint8_t>(value));
    }
    return 1;
}
