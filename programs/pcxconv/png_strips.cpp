#include "programs/pcxconv/png_strips.h"

#include <png.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "dos/dos_heap.h"

using namespace pcximg;
using namespace pcximg::dos;

// Every block is allocated (zlib's among them: deflateInit2 takes all it
// needs) and freed on the calling thread, so the heap sees one thread;
// the strip threads only filter and deflate.

namespace {

// Below a megabyte of rows a thread costs more than it saves; a strip of
// less than a quarter megabyte is not worth a processor.
constexpr size_t PARALLEL_BYTES = size_t{1} << 20;
constexpr size_t LEAST_STRIP_BYTES = size_t{256} << 10;
// The strips depend on the picture alone, never on the machine, so that a
// file comes out the same wherever it is made; the processors only share
// them out.
constexpr size_t MOST_STRIPS = 64;
// zlib's window: a strip starts with the end of the one before as its
// dictionary, so repeats across the boundary are still found.
constexpr size_t WINDOW_BYTES = 32768;
constexpr int WINDOW_BITS = 15;
constexpr int MEMORY_LEVEL = 8;
// Room beyond deflateBound for the flush's empty block, the zlib header
// and the check value.
constexpr size_t STREAM_SLACK = 64;
constexpr int FILTER_KINDS = 5;

int threads_allowed = 1;

struct Strip {
    const Picture* picture;
    const RowCoding* coding;
    size_t row_bytes; // packed, without the filter byte
    int32_t first;    // row
    int32_t end;
    int last;
    z_stream zlib;
    uint8_t* out;     // the compressed strip; the first has the zlib header before it
    size_t out_start; // where the strip's own bytes begin
    size_t out_size;  // room
    uint8_t* scratch; // the packed rows, the filtered candidates, the dictionary
    uint32_t adler;   // of the strip's filtered bytes
    int ok;
};

size_t row_bytes_of(const Picture* picture, const RowCoding* coding) {
    return (static_cast<size_t>(picture->width) * coding->bits * coding->channels + 7) / 8;
}

int processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

voidpf zlib_alloc(voidpf, uInt items, uInt size) { return heap_alloc_zeroed(items, size); }
void zlib_free(voidpf, voidpf block) { heap_free(block); }

// The 2-byte zlib header as deflate writes it for this level and strategy.
void zlib_header(const RowCoding* coding, uint8_t* header) {
    const int level = coding->level == Z_DEFAULT_COMPRESSION ? 6 : coding->level;
    int flags = 3;
    if (coding->strategy >= Z_HUFFMAN_ONLY || level < 2) {
        flags = 0;
    } else if (level < 6) {
        flags = 1;
    } else if (level == 6) {
        flags = 2;
    }
    unsigned value = (0x78u << 8) | static_cast<unsigned>(flags << 6);
    value += 31 - value % 31;
    header[0] = static_cast<uint8_t>(value >> 8);
    header[1] = static_cast<uint8_t>(value);
}

// Row y as PNG samples: the picture's own bytes at 8 bits, else its values
// packed high bits first as libpng packs them (1 bit: any value but 0 is 1).
const uint8_t* packed_row(const Strip* strip, int32_t y, uint8_t* buffer) {
    const uint8_t* row = picture_row(strip->picture, y);
    const int bits = strip->coding->bits;
    if (bits == 8) {
        return row;
    }
    std::memset(buffer, 0, strip->row_bytes);
    const int mask = (1 << bits) - 1;
    const int per_byte = 8 / bits;
    for (int32_t x = 0; x < strip->picture->width; ++x) {
        const int value = bits == 1 ? row[x] != 0 : row[x] & mask;
        buffer[x / per_byte] |= static_cast<uint8_t>(value << (8 - bits * (x % per_byte + 1)));
    }
    return buffer;
}

size_t row_cost(const uint8_t* bytes, size_t size) {
    size_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    }
    return sum;
}

uint8_t paeth(int left, int up, int up_left) {
    const int by_left = up > up_left ? up - up_left : up_left - up;
    const int by_up = left > up_left ? left - up_left : up_left - left;
    const int sum = left + up - 2 * up_left;
    const int by_corner = sum < 0 ? -sum : sum;
    if (by_left <= by_up && by_left <= by_corner) {
        return static_cast<uint8_t>(left);
    }
    return static_cast<uint8_t>(by_up <= by_corner ? up : up_left);
}

// One filter of the row into out (its type byte first); `above` is the
// row before, zeros above the first.
void filter_into(int kind, const uint8_t* row, const uint8_t* above, size_t size, size_t bpp, uint8_t* out) {
    out[0] = static_cast<uint8_t>(kind);
    uint8_t* data = out + 1;
    for (size_t i = 0; i < size; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up_left = i >= bpp ? above[i - bpp] : 0;
        int predictor = 0;
        if (kind == PNG_FILTER_VALUE_SUB) {
            predictor = left;
        } else if (kind == PNG_FILTER_VALUE_UP) {
            predictor = above[i];
        } else if (kind == PNG_FILTER_VALUE_AVG) {
            predictor = (left + above[i]) / 2;
        } else if (kind == PNG_FILTER_VALUE_PAETH) {
            predictor = paeth(left, above[i], up_left);
        }
        data[i] = static_cast<uint8_t>(row[i] - predictor);
    }
}

// The row filtered as libpng filters it: the one filter allowed, or of
// those allowed the one whose bytes, read as signed, sum smallest in size
// (the earlier on a tie). The result lies in one of the candidate buffers.
const uint8_t* filter_row(const Strip* strip, const uint8_t* row, const uint8_t* above, uint8_t* candidates) {
    static constexpr int MASKS[FILTER_KINDS] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                                PNG_FILTER_PAETH};
    const size_t size = strip->row_bytes;
    const size_t bpp = strip->coding->bits * strip->coding->channels >= 8
                           ? static_cast<size_t>(strip->coding->bits * strip->coding->channels / 8)
                           : 1;
    const uint8_t* best = nullptr;
    size_t best_cost = 0;
    for (int kind = 0; kind < FILTER_KINDS; ++kind) {
        if ((strip->coding->filters & MASKS[kind]) == 0) {
            continue;
        }
        uint8_t* out = candidates + static_cast<size_t>(kind) * (size + 1);
        filter_into(kind, row, above, size, bpp, out);
        if (strip->coding->filters == MASKS[kind]) {
            return out;
        }
        const size_t cost = row_cost(out + 1, size);
        if (best == nullptr || cost < best_cost) {
            best = out;
            best_cost = cost;
        }
    }
    return best;
}

// Filters rows [from, to) one after another into `out` when given, else
// into the deflate stream; `above` and `row` hold packed rows, `above`
// the one before `from` (zeros for the first row).
int filter_rows(Strip* strip, int32_t from, int32_t to, uint8_t* out) {
    const size_t size = strip->row_bytes;
    uint8_t* above = strip->scratch;
    uint8_t* current = above + size;
    uint8_t* candidates = current + size;
    const uint8_t* previous = above;
    if (from > 0) {
        previous = packed_row(strip, from - 1, above);
    }
    for (int32_t y = from; y < to; ++y) {
        const uint8_t* row = packed_row(strip, y, previous == current ? above : current);
        const uint8_t* filtered = filter_row(strip, row, previous, candidates);
        if (out != nullptr) {
            std::memcpy(out, filtered, size + 1);
            out += size + 1;
        } else {
            strip->adler = adler32(strip->adler, filtered, static_cast<uInt>(size + 1));
            strip->zlib.next_in = const_cast<Bytef*>(filtered);
            strip->zlib.avail_in = static_cast<uInt>(size + 1);
            while (strip->zlib.avail_in > 0) {
                if (strip->zlib.avail_out == 0 || deflate(&strip->zlib, Z_NO_FLUSH) != Z_OK) {
                    return 0;
                }
            }
        }
        previous = row;
    }
    return 1;
}

// The rows a dictionary needs: enough before the strip to fill the window.
int32_t dictionary_rows(const Strip* strip) {
    const auto rows = static_cast<int32_t>((WINDOW_BYTES + strip->row_bytes) / (strip->row_bytes + 1));
    return rows < strip->first ? rows : strip->first;
}

uint8_t* dictionary_of(const Strip* strip) {
    return strip->scratch + 2 * strip->row_bytes + FILTER_KINDS * (strip->row_bytes + 1);
}

// Filters and compresses the strip; its `ok` says whether it did.
void compress_strip(Strip* strip) {
    const int32_t before = dictionary_rows(strip);
    if (before > 0) {
        uint8_t* dictionary = dictionary_of(strip);
        filter_rows(strip, strip->first - before, strip->first, dictionary);
        const size_t bytes = static_cast<size_t>(before) * (strip->row_bytes + 1);
        const size_t kept = bytes < WINDOW_BYTES ? bytes : WINDOW_BYTES;
        if (deflateSetDictionary(&strip->zlib, dictionary + bytes - kept, static_cast<uInt>(kept)) != Z_OK) {
            return;
        }
    }
    strip->zlib.next_out = strip->out + strip->out_start;
    strip->zlib.avail_out = static_cast<uInt>(strip->out_size - strip->out_start);
    if (!filter_rows(strip, strip->first, strip->end, nullptr)) {
        return;
    }
    // A strip not the last ends on a byte boundary with no final block, so
    // the next strip's blocks follow on in the same stream.
    const int flush = strip->last ? Z_FINISH : Z_SYNC_FLUSH;
    const int done = strip->last ? Z_STREAM_END : Z_OK;
    if (deflate(&strip->zlib, flush) != done || strip->zlib.avail_out == 0) {
        return;
    }
    strip->ok = 1;
}

// zlib's stream and the buffers of the strip; 1/0.
int prepare_strip(Strip* strip) {
    strip->zlib.zalloc = zlib_alloc;
    strip->zlib.zfree = zlib_free;
    if (deflateInit2(&strip->zlib, strip->coding->level, Z_DEFLATED, -WINDOW_BITS, MEMORY_LEVEL,
                     strip->coding->strategy) != Z_OK) {
        return 0;
    }
    const size_t rows = static_cast<size_t>(strip->end - strip->first);
    strip->out_size = strip->out_start + deflateBound(&strip->zlib, rows * (strip->row_bytes + 1)) + STREAM_SLACK;
    strip->out = static_cast<uint8_t*>(heap_alloc(strip->out_size));
    const size_t dictionary = static_cast<size_t>(dictionary_rows(strip)) * (strip->row_bytes + 1);
    strip->scratch = static_cast<uint8_t*>(
        heap_alloc_zeroed(2 * strip->row_bytes + FILTER_KINDS * (strip->row_bytes + 1) + dictionary, 1));
    strip->adler = adler32(0, nullptr, 0);
    return strip->out != nullptr && strip->scratch != nullptr && strip->out_size <= UINT32_MAX;
}

void release_strips(Strip* strips, int32_t count, int keep_output) {
    for (int32_t i = 0; i < count; ++i) {
        deflateEnd(&strips[i].zlib);
        heap_free(strips[i].scratch);
        if (!keep_output) {
            heap_free(strips[i].out);
        }
    }
    heap_free(strips);
}

// The strips one worker compresses: every `step`-th from `first`.
struct Worker {
    Strip* strips;
    int32_t count;
    int32_t first;
    int32_t step;
};

void* work_through(void* argument) {
    const auto* worker = static_cast<const Worker*>(argument);
    for (int32_t i = worker->first; i < worker->count; i += worker->step) {
        compress_strip(&worker->strips[i]);
    }
    return nullptr;
}

// Runs the strips on up to one worker a processor (one where threads are not
// allowed), the calling thread among them; a worker whose thread cannot start
// is done by the calling thread. 1 when all compressed.
int run_strips(Strip* strips, int32_t count, pthread_t* threads, uint8_t* started, Worker* workers) {
    int32_t worker_count = threads_allowed ? processor_count() : 1;
    worker_count = worker_count < count ? worker_count : count;
    for (int32_t w = 0; w < worker_count; ++w) {
        workers[w] = Worker{strips, count, w, worker_count};
    }
    for (int32_t w = 1; w < worker_count; ++w) {
        started[w] = pthread_create(&threads[w], nullptr, work_through, &workers[w]) == 0;
    }
    work_through(&workers[0]);
    for (int32_t w = 1; w < worker_count; ++w) {
        if (started[w]) {
            pthread_join(threads[w], nullptr);
        } else {
            work_through(&workers[w]);
        }
    }
    int ok = 1;
    for (int32_t i = 0; i < count; ++i) {
        ok = ok && strips[i].ok;
    }
    return ok;
}

// The header before the first strip and the check value of all after the last.
void close_stream(Strip* strips, int32_t count) {
    zlib_header(strips[0].coding, strips[0].out);
    uLong adler = adler32(0, nullptr, 0);
    for (int32_t i = 0; i < count; ++i) {
        const auto bytes =
            static_cast<z_off_t>(strips[i].end - strips[i].first) * static_cast<z_off_t>(strips[i].row_bytes + 1);
        adler = adler32_combine(adler, strips[i].adler, bytes);
    }
    Strip* last = &strips[count - 1];
    uint8_t* end = last->out + (last->out_size - last->zlib.avail_out);
    for (int i = 0; i < 4; ++i) {
        end[i] = static_cast<uint8_t>(adler >> (24 - 8 * i));
    }
    last->zlib.avail_out -= 4;
}

} // namespace

void png_strips_allowed(int allowed) { threads_allowed = allowed; }

int32_t png_strips_for(const Picture* picture, const RowCoding* coding) {
    const size_t bytes = static_cast<size_t>(picture->height) * (row_bytes_of(picture, coding) + 1);
    if (bytes < PARALLEL_BYTES) {
        return 1;
    }
    size_t strips = bytes / LEAST_STRIP_BYTES;
    strips = strips < MOST_STRIPS ? strips : MOST_STRIPS;
    strips = strips < static_cast<size_t>(picture->height) ? strips : static_cast<size_t>(picture->height);
    return strips > 0 ? static_cast<int32_t>(strips) : 1;
}

int png_compress_strips(const Picture* picture, const RowCoding* coding, int32_t strips, ZlibStream* stream) {
    *stream = ZlibStream{};
    if (strips < 1 || strips > picture->height) {
        return 0;
    }
    auto* parts = static_cast<Strip*>(heap_alloc_zeroed(static_cast<size_t>(strips), sizeof(Strip)));
    auto* threads = static_cast<pthread_t*>(heap_alloc_zeroed(static_cast<size_t>(strips), sizeof(pthread_t)));
    auto* started = static_cast<uint8_t*>(heap_alloc_zeroed(static_cast<size_t>(strips), 1));
    auto* workers = static_cast<Worker*>(heap_alloc_zeroed(static_cast<size_t>(strips), sizeof(Worker)));
    stream->parts = static_cast<uint8_t**>(heap_alloc_zeroed(static_cast<size_t>(strips), sizeof(uint8_t*)));
    stream->sizes = static_cast<size_t*>(heap_alloc_zeroed(static_cast<size_t>(strips), sizeof(size_t)));
    int ok = parts != nullptr && threads != nullptr && started != nullptr && workers != nullptr &&
             stream->parts != nullptr && stream->sizes != nullptr;
    int32_t prepared = 0;
    for (; ok && prepared < strips; ++prepared) {
        Strip* strip = &parts[prepared];
        strip->picture = picture;
        strip->coding = coding;
        strip->row_bytes = row_bytes_of(picture, coding);
        strip->first = static_cast<int32_t>(static_cast<int64_t>(picture->height) * prepared / strips);
        strip->end = static_cast<int32_t>(static_cast<int64_t>(picture->height) * (prepared + 1) / strips);
        strip->last = prepared == strips - 1;
        strip->out_start = prepared == 0 ? 2 : 0;
        ok = prepare_strip(strip);
    }
    ok = ok && run_strips(parts, strips, threads, started, workers);
    if (ok) {
        close_stream(parts, strips);
        for (int32_t i = 0; i < strips; ++i) {
            stream->parts[i] = parts[i].out;
            stream->sizes[i] = parts[i].out_size - parts[i].zlib.avail_out;
        }
        stream->count = strips;
    }
    if (parts != nullptr) {
        release_strips(parts, prepared, ok);
    }
    heap_free(threads);
    heap_free(started);
    heap_free(workers);
    if (!ok) {
        zlib_stream_free(stream);
    }
    return ok;
}

void zlib_stream_free(ZlibStream* stream) {
    for (int32_t i = 0; i < stream->count; ++i) {
        heap_free(stream->parts[i]);
    }
    heap_free(stream->parts);
    heap_free(stream->sizes);
    *stream = ZlibStream{};
}
