#include "pcximg/encoder.h"

#include <bit>
#include <cstring>

#include "dos/dos_heap.h"
#include "pcximg/adapter.h"
#include "pcximg/pcx_format.h"

namespace {

constexpr int DAC_TO_FILE_SHIFT = 2;           // 6-bit DAC component to 8-bit file component

constexpr int WORD_BYTES = 8;
constexpr int PAIR_BYTES = 2;
constexpr int WINDOW_MOST_OUTPUT = WORD_BYTES * PAIR_BYTES; // eight stretches shorter than a run
constexpr uint64_t TOP_BITS = 0x8080808080808080ull;
constexpr uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Full;

// Eight bytes with the first one in the lowest bits, whatever the host.
uint64_t load_word(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, WORD_BYTES);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// Bit 7 of each byte set where that byte of word is not zero.
uint64_t nonzero_bytes(uint64_t word) {
    return (((word & LOW_BITS) + LOW_BITS) | word) & TOP_BITS;
}

// Bit 7 of each byte set where that byte is a count byte's value (C0h-FFh).
uint64_t high_bytes(uint64_t word) {
    return word & (word << 1) & TOP_BITS;
}

// Bytes from `start` equal to line[start], up to the end of the line.
int32_t stretch_length(const uint8_t* line, int32_t start, int32_t length) {
    int32_t end = start + 1;
    while (end < length && line[end] == line[start]) {
        ++end;
    }
    return end - start;
}

// Encodes from `start` straight into the stream's output buffer while it
// has room: the bytes, in the order, that the same items through emit_run
// would put. Eight neighbours are compared at once, which gives the
// stretch ends and the literals of a window as bit masks; each byte then
// writes the item that would end with it and keeps it only if one does,
// so that the unpredictable shape of a picture costs no branches. Returns
// where it stopped: the first byte not yet written.
int32_t encode_buffered(const uint8_t* line, int32_t start, int32_t length, FileStream* stream) {
    uint8_t* out = stream->next;
    const uint8_t* const limit = stream->limit;
    int32_t stretch_start = start; // the first byte of the stretch not yet written
    int32_t at = start;
    while (at + WORD_BYTES < length && limit - out >= WINDOW_MOST_OUTPUT) {
        const uint64_t bytes = load_word(line + at);
        const uint64_t ends = nonzero_bytes(bytes ^ load_word(line + at + 1));
        if (at + WORD_BYTES - stretch_start >= PCX_MAX_RUN) {
            break; // a full run may close in this window: the put path counts it
        }
        if (ends == 0) {
            at += WORD_BYTES; // the stretch goes on
            continue;
        }
        const uint64_t starts = (ends << 8) | (stretch_start == at ? TOP_BITS & 0xFF : 0);
        const uint64_t literals = starts & ends & ~high_bytes(bytes);
        if (literals == TOP_BITS) {
            std::memcpy(out, line + at, WORD_BYTES);
            out += WORD_BYTES;
            at += WORD_BYTES;
            stretch_start = at;
            continue;
        }
        for (int position = 0; position < WORD_BYTES; ++position) {
            const int shift = 8 * position + 7;
            const uint32_t is_end = static_cast<uint32_t>(ends >> shift) & 1u;
            const uint32_t literal = static_cast<uint32_t>(literals >> shift) & 1u;
            const uint32_t value = static_cast<uint8_t>(bytes >> (8 * position));
            const uint32_t count_byte = PCX_RUN_FLAG | static_cast<uint32_t>(at + position + 1 - stretch_start);
            out[0] = static_cast<uint8_t>(count_byte ^ ((count_byte ^ value) & (0u - literal)));
            out[1] = static_cast<uint8_t>(value);
            out += (PAIR_BYTES - literal) & (0u - is_end);
            // Masks, not a conditional: compilers turn that into a branch.
            stretch_start += (at + position + 1 - stretch_start) & -static_cast<int32_t>(is_end);
        }
        at += WORD_BYTES;
    }
    stream->next = out;
    return stretch_start;
}

} // namespace

int emit_run(int value, int count, FileStream* stream) {
    if (value >= PCX_RUN_FLAG || count > 1) {
        if (file_put_byte(stream, PCX_RUN_FLAG | count) == FILE_EOF) {
            return 0;
        }
    }
    return file_put_byte(stream, value) != FILE_EOF;
}

// Every maximal stretch of equal bytes becomes runs of 63 and one item for
// the rest: exactly the items of closing a run at its 63rd byte, and of
// starting afresh after it.
int encode_line(const uint8_t* line, int32_t length, FileStream* stream) {
    int32_t at = 0;
    while (at < length) {
        at = encode_buffered(line, at, length, stream);
        if (at >= length) {
            break;
        }
        // Near the line's end or the buffer's: one stretch through the put operation.
        int32_t count = stretch_length(line, at, length);
        const uint8_t value = line[at];
        at += count;
        for (; count >= PCX_MAX_RUN; count -= PCX_MAX_RUN) {
            if (!emit_run(value, PCX_MAX_RUN, stream)) {
                return 0;
            }
        }
        if (count > 0 && !emit_run(value, count, stream)) {
            return 0;
        }
    }
    return 1;
}

int64_t encoded_line_size(const uint8_t* line, int32_t length) {
    int64_t size = 0;
    for (int32_t at = 0; at < length;) {
        const int32_t count = stretch_length(line, at, length);
        const int32_t rest = count % PCX_MAX_RUN;
        size += 2 * (count / PCX_MAX_RUN);
        if (rest > 0) {
            size += rest == 1 && line[at] < PCX_RUN_FLAG ? 1 : 2;
        }
        at += count;
    }
    return size;
}

int write_vga_palette(FileStream* stream) {
    uint8_t* output = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (output == nullptr) {
        return 0;
    }
    uint8_t* dac = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_PALETTE_SIZE, 1));
    if (dac == nullptr) {
        heap_free(output);
        return 0;
    }
    Int10Registers registers{};
    registers.ah = INT10_PALETTE;
    registers.al = PALETTE_READ_DAC_BLOCK;
    registers.bh = 0;
    registers.bl = 0;
    registers.cx = PCX_TRAILER_COLOURS;
    registers.es = host_pointer(dac);
    registers.dx = 0;
    int10_call(&registers);
    for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; ++i) {
        output[i] = static_cast<uint8_t>(dac[i] << DAC_TO_FILE_SHIFT);
    }
    int result = file_put_byte(stream, PCX_TRAILER_MARKER) != FILE_EOF;
    if (result) {
        result = file_write(output, 3, PCX_TRAILER_COLOURS, stream) == PCX_TRAILER_COLOURS;
    }
    heap_free(dac);
    heap_free(output);
    return result;
}
