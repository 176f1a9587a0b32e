#include "pcximg/format/image_file.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/format/simd/decode_blocks.h"

namespace pcximg {

using namespace pcximg::dos;

namespace {

constexpr uint64_t TOP_BITS = 0x8080808080808080ull;
constexpr int WORD_BYTES = 8;

// Marks, in bit 7 of each byte, the bytes of word that are count bytes
// (both top bits set).
uint64_t count_bytes_in(uint64_t word) { return word & (word << 1) & TOP_BITS; }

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

// Decodes whole items straight from the stream's buffer while they are
// buffered, a word at a time: the rest of what the block decoder leaves
// near the buffer's end. The same bytes, in the same order, that
// file_get_byte would give. Returns the new number produced; stops early
// when an item is not wholly buffered.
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

// A new record on the stream `open` gives, or null (and nothing held) when
// either cannot be had; errno ENOMEM when the record could not.
template <class Open>
ImageFile* open_image(Open open) {
    ImageFile* image = static_cast<ImageFile*>(heap_alloc_zeroed(1, sizeof(ImageFile)));
    if (image == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    image->stream = open();
    if (image->stream == nullptr) {
        heap_free(image);
        return nullptr;
    }
    image->palette = image->header.header_palette;
    image->has_vga_palette = 0;
    return image;
}

} // namespace

ImageFile* image_open(const char* file_name, int for_writing) {
    return open_image([&] { return file_open(file_name, for_writing ? "wb" : "rb"); });
}

ImageFile* image_open_memory(const void* bytes, size_t size) {
    return open_image([&] { return file_open_memory(bytes, size); });
}

ImageFile* image_open_memory_output() {
    return open_image([] { return file_open_memory_output(); });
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

uint8_t* image_close_memory_output(ImageFile* image, size_t* size) {
    if (image == nullptr) {
        return nullptr;
    }
    uint8_t* bytes = file_close_memory_output(image->stream, size);
    free_image(image);
    return bytes;
}

void image_discard(ImageFile* image) {
    if (image == nullptr) {
        return;
    }
    file_discard(image->stream);
    free_image(image);
}

namespace {

// 0, with the reason kept in the record.
int failed(ImageFile* image, Status status) {
    image->status = status;
    return 0;
}

} // namespace

int read_header(ImageFile* image) {
    if (file_seek(image->stream, 0, FILE_SEEK_START) != 0) {
        return failed(image, Status::CUT_SHORT);
    }
    if (file_read(&image->header, PCX_HEADER_SIZE, 1, image->stream) != 1) {
        return failed(image, Status::CUT_SHORT);
    }
    return pcx_header_is_valid(&image->header) ? 1 : failed(image, Status::NOT_PCX);
}

int read_vga_palette(ImageFile* image) {
    if (file_seek(image->stream, -PCX_TRAILER_SIZE, FILE_SEEK_END) != 0) {
        return failed(image, Status::CUT_SHORT);
    }
    const int marker = file_get_byte(image->stream);
    if (marker == FILE_EOF) {
        return failed(image, Status::CUT_SHORT);
    }
    if (marker != PCX_TRAILER_MARKER) {
        return 1;
    }
    uint8_t* block = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (block == nullptr) {
        return failed(image, Status::NO_MEMORY);
    }
    if (file_read(block, 3, PCX_TRAILER_COLOURS, image->stream) != PCX_TRAILER_COLOURS) {
        heap_free(block);
        return failed(image, Status::CUT_SHORT);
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
    const BlockDecoder decode_blocks = block_decoder_in_use();
    int32_t produced = 0;
    while (produced < length) {
        produced = decode_blocks(stream, buffer, produced, length);
        produced = decode_buffered(stream, buffer, produced, length);
        if (produced >= length) {
            break;
        }
        // The buffer ran dry inside an item: take it through the byte operations.
        const int byte = file_get_byte(stream);
        if (byte == FILE_EOF) {
            return failed(image, Status::CUT_SHORT);
        }
        if ((byte & PCX_RUN_FLAG) != PCX_RUN_FLAG) {
            buffer[produced++] = static_cast<uint8_t>(byte);
            continue;
        }
        const int value = file_get_byte(stream);
        if (value == FILE_EOF) {
            return failed(image, Status::CUT_SHORT);
        }
        produced = store_run(buffer, produced, length, byte & PCX_COUNT_MASK, static_cast<uint8_t>(value));
    }
    return 1;
}

} // namespace pcximg
