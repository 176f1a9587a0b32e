#include "programs/pcxconv/png_strips.h"

#include <png.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>

#include "dos/dos_heap.h"

using namespace pcximg;
using namespace pcximg::dos;

// Every block is allocated (zlib's among them: deflateInit2 takes all it
// needs) and freed on the calling thread, so the heap sees one thread;
// the other threads only filter and deflate. Only the calling thread
// writes to the file.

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
constexpr size_t CHECK_BYTES = 4;
// A strip goes out as one IDAT chunk, whose length has 31 bits; 64 strips
// of the largest picture the readers allow stay far below.
constexpr size_t LARGEST_IDAT = size_t{1} << 30;
constexpr uint8_t IDAT[4] = {'I', 'D', 'A', 'T'};
// A picture of one strip comes out as libpng writes it: IDAT chunks of
// libpng's buffer size, and a smaller window in the header for data of up
// to 16 KB (the deflate bytes are those of the full window, the data
// fitting either).
constexpr size_t LIBPNG_IDAT_BYTES = 8192;
constexpr size_t SMALL_WINDOW_DATA = 16384;
// A sample's compressed bytes are only counted: they go round this buffer.
constexpr size_t SAMPLE_OUT_BYTES = size_t{64} << 10;
constexpr int FILTER_KINDS = 5;
constexpr size_t STILL_RUNNING = SIZE_MAX;

int threads_allowed = 1;

// The rows to compress: the sample's, packed and filtered as the coding says.
struct Rows {
    const Picture* picture;
    const RowCoding* coding;
    size_t row_bytes; // packed, without the filter byte
    RowSample sample;
    int filters; // the coding's, less those libpng leaves out for this size
};

// Two samples compressed side by side: the size each ended with, or
// STILL_RUNNING.
struct Contest {
    std::atomic<size_t> ended[2];
};

// A deflate stream and the buffers to filter rows into it, used strip
// after strip by one thread.
struct Coder {
    z_stream zlib;
    int open;         // deflateInit2 done
    uint8_t* scratch; // the packed rows, the filtered candidates, the dictionary
    uint32_t adler;   // of the filtered bytes since the last reset
    // A sample: its output buffer, rewritten once full, and its rival.
    uint8_t* counted;
    Contest* contest;
    int side;
    int stopped; // by the contest: the rival's size already decides
};

struct Strip {
    int32_t first; // row
    int32_t end;
    int last;
    uint8_t* out;     // the compressed strip; the first has the zlib header before it
    size_t out_start; // where the strip's own bytes begin
    size_t out_size;  // room
    size_t size;      // bytes made
    uint32_t adler;   // of the strip's filtered bytes
    uint32_t crc;     // of its IDAT chunk's type and data
    int ok;
    int done; // under the lock
};

struct Worker {
    StripWork* work;
    Coder* coder;
};

} // namespace

struct StripWork {
    Rows rows;
    Strip* strips;
    int32_t count;
    Coder* coders; // one a thread, the calling thread's first
    int32_t coder_count;
    pthread_t* threads;
    uint8_t* started;
    Worker* workers;
    int synced; // the lock and condition made
    pthread_mutex_t lock;
    pthread_cond_t changed; // a strip is done
    int32_t next;           // the strip to take next, under the lock
    int stop;               // under the lock: a strip or a write failed
};

namespace {

int32_t sample_rows(const Rows* rows);

// As libpng does: no filter that looks left in a column of one pixel, nor
// one that looks up in a single row; no filter at all when none is left.
Rows rows_of(const Picture* picture, const RowCoding* coding, RowSample sample) {
    const size_t row_bytes = (static_cast<size_t>(picture->width) * coding->bits * coding->channels + 7) / 8;
    Rows rows{picture, coding, row_bytes, sample, coding->filters};
    if (picture->width == 1) {
        rows.filters &= ~(PNG_FILTER_SUB | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    }
    if (sample_rows(&rows) == 1) {
        rows.filters &= ~(PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    }
    rows.filters = rows.filters != 0 ? rows.filters : PNG_FILTER_NONE;
    return rows;
}

int32_t sample_rows(const Rows* rows) {
    const int32_t height = rows->picture->height;
    const int32_t band = rows->sample.band;
    const int32_t stride = rows->sample.stride;
    const int32_t rest = height % stride;
    return height / stride * band + (rest < band ? rest : band);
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

// The 2-byte zlib header as libpng writes it for this level and strategy:
// for image data of at most SMALL_WINDOW_DATA bytes, with the smallest
// window that holds the data.
void zlib_header(const RowCoding* coding, size_t data_bytes, uint8_t* header) {
    const int level = coding->level == Z_DEFAULT_COMPRESSION ? 6 : coding->level;
    int flags = 3;
    if (coding->strategy >= Z_HUFFMAN_ONLY || level < 2) {
        flags = 0;
    } else if (level < 6) {
        flags = 1;
    } else if (level == 6) {
        flags = 2;
    }
    unsigned window = WINDOW_BITS - 8;
    while (data_bytes <= SMALL_WINDOW_DATA && window > 0 && data_bytes <= size_t{1} << (window + 7)) {
        --window;
    }
    unsigned value = ((window << 4 | 8u) << 8) | static_cast<unsigned>(flags << 6);
    value += 31 - value % 31;
    header[0] = static_cast<uint8_t>(value >> 8);
    header[1] = static_cast<uint8_t>(value);
}

void put_big_endian(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// Row `at` of the sample as PNG samples: the picture's own bytes at 8
// bits, else its values packed high bits first as libpng packs them (1
// bit: any value but 0 is 1).
const uint8_t* packed_row(const Rows* rows, int32_t at, uint8_t* buffer) {
    const int32_t y = at / rows->sample.band * rows->sample.stride + at % rows->sample.band;
    const uint8_t* row = picture_row(rows->picture, y);
    const int bits = rows->coding->bits;
    if (bits == 8) {
        return row;
    }
    const int32_t width = rows->picture->width;
    const int per_byte = 8 / bits;
    const auto whole = static_cast<size_t>(width / per_byte);
    // Whole bytes in a loop of their own for each depth, so that it runs on vectors.
    if (bits == 4) {
        for (size_t i = 0; i < whole; ++i) {
            buffer[i] = static_cast<uint8_t>((row[2 * i] & 15) << 4 | (row[2 * i + 1] & 15));
        }
    } else if (bits == 2) {
        for (size_t i = 0; i < whole; ++i) {
            const uint8_t* four = row + 4 * i;
            buffer[i] =
                static_cast<uint8_t>((four[0] & 3) << 6 | (four[1] & 3) << 4 | (four[2] & 3) << 2 | (four[3] & 3));
        }
    } else {
        for (size_t i = 0; i < whole; ++i) {
            unsigned byte = 0;
            for (int k = 0; k < 8; ++k) {
                byte = byte << 1 | (row[8 * i + static_cast<size_t>(k)] != 0);
            }
            buffer[i] = static_cast<uint8_t>(byte);
        }
    }
    if (whole < rows->row_bytes) {
        const int mask = (1 << bits) - 1;
        unsigned last = 0;
        for (int32_t x = static_cast<int32_t>(whole) * per_byte; x < width; ++x) {
            const unsigned value = bits == 1 ? row[x] != 0 : row[x] & mask;
            last |= value << (8 - bits * (x % per_byte + 1));
        }
        buffer[whole] = static_cast<uint8_t>(last);
    }
    return buffer;
}

// The sum of the bytes read as signed, in size; 32 bits hold it for a row
// of PCX_LARGEST_SIDE pixels of 4 bytes.
uint32_t row_cost(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t negated = static_cast<uint8_t>(-bytes[i]);
        sum += bytes[i] < negated ? bytes[i] : negated;
    }
    return sum;
}

// The predictor libpng's Paeth filter takes: of left, up and up-left the
// one nearest left + up - up_left, in that order on a tie. Without
// branches, so that the loops over a row run on vectors.
int paeth(int left, int up, int up_left) {
    const int by_left = up > up_left ? up - up_left : up_left - up;
    const int by_up = left > up_left ? left - up_left : up_left - left;
    const int sum = left + up - 2 * up_left;
    const int by_corner = sum < 0 ? -sum : sum;
    const int nearer_up = by_up <= by_corner ? up : up_left;
    return by_left <= by_up && by_left <= by_corner ? left : nearer_up;
}

// One filter of the row into out (its type byte first); `above` is the
// row before, zeros above the first. The first pixel has nothing on its
// left (zeros), so its bytes go apart and the rest run without a test.
void filter_into(int kind, const uint8_t* row, const uint8_t* above, size_t size, size_t bpp, uint8_t* out) {
    out[0] = static_cast<uint8_t>(kind);
    uint8_t* data = out + 1;
    const size_t first = bpp < size ? bpp : size;
    switch (kind) {
    case PNG_FILTER_VALUE_SUB:
        std::memcpy(data, row, first);
        for (size_t i = first; i < size; ++i) {
            data[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
        }
        return;
    case PNG_FILTER_VALUE_UP:
        for (size_t i = 0; i < size; ++i) {
            data[i] = static_cast<uint8_t>(row[i] - above[i]);
        }
        return;
    case PNG_FILTER_VALUE_AVG:
        for (size_t i = 0; i < first; ++i) {
            data[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
        }
        for (size_t i = first; i < size; ++i) {
            data[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + above[i]) / 2);
        }
        return;
    case PNG_FILTER_VALUE_PAETH:
        // With nothing on the left, Paeth predicts from above.
        for (size_t i = 0; i < first; ++i) {
            data[i] = static_cast<uint8_t>(row[i] - above[i]);
        }
        for (size_t i = first; i < size; ++i) {
            data[i] = static_cast<uint8_t>(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
        }
        return;
    default: std::memcpy(data, row, size); return;
    }
}

// The row filtered as libpng filters it: the one filter allowed, or of
// those allowed the one whose bytes, read as signed, sum smallest in size
// (the earlier on a tie). The result lies in one of the candidate buffers.
const uint8_t* filter_row(const Rows* rows, const uint8_t* row, const uint8_t* above, uint8_t* candidates) {
    static constexpr int MASKS[FILTER_KINDS] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                                PNG_FILTER_PAETH};
    const RowCoding* coding = rows->coding;
    const int filters = rows->filters;
    const size_t size = rows->row_bytes;
    const size_t bpp =
        coding->bits * coding->channels >= 8 ? static_cast<size_t>(coding->bits * coding->channels / 8) : 1;
    const uint8_t* best = nullptr;
    uint32_t best_cost = 0;
    for (int kind = 0; kind < FILTER_KINDS; ++kind) {
        if ((filters & MASKS[kind]) == 0) {
            continue;
        }
        uint8_t* out = candidates + static_cast<size_t>(kind) * (size + 1);
        filter_into(kind, row, above, size, bpp, out);
        if (filters == MASKS[kind]) {
            return out;
        }
        const uint32_t cost = row_cost(out + 1, size);
        if (best == nullptr || cost < best_cost) {
            best = out;
            best_cost = cost;
        }
    }
    return best;
}

// A sample's output begins again at the start of its buffer once full.
void make_room(Coder* coder) {
    if (coder->zlib.avail_out == 0 && coder->counted != nullptr) {
        coder->zlib.next_out = coder->counted;
        coder->zlib.avail_out = static_cast<uInt>(SAMPLE_OUT_BYTES);
    }
}

// 1 when a sample's rival has ended at a size that this one's already
// decides: the first is smaller only if it ends below the second.
int outrun(const Coder* coder) {
    const size_t rival = coder->contest->ended[1 - coder->side].load();
    if (rival == STILL_RUNNING) {
        return 0;
    }
    return coder->side == 0 ? coder->zlib.total_out >= rival : coder->zlib.total_out > rival;
}

int deflate_bytes(Coder* coder, const uint8_t* bytes, size_t size) {
    coder->adler = adler32(coder->adler, bytes, static_cast<uInt>(size));
    coder->zlib.next_in = const_cast<Bytef*>(bytes);
    coder->zlib.avail_in = static_cast<uInt>(size);
    while (coder->zlib.avail_in > 0) {
        make_room(coder);
        if (coder->zlib.avail_out == 0 || deflate(&coder->zlib, Z_NO_FLUSH) != Z_OK) {
            return 0;
        }
    }
    if (coder->contest != nullptr && outrun(coder)) {
        coder->stopped = 1;
        return 0;
    }
    return 1;
}

// Filters rows [from, to) of the sample one after another into `out` when
// given, else into the coder's deflate stream; `above` and `row` hold
// packed rows, `above` the one before `from` (zeros for the first row).
int filter_rows(const Rows* rows, Coder* coder, int32_t from, int32_t to, uint8_t* out) {
    const size_t size = rows->row_bytes;
    uint8_t* above = coder->scratch;
    uint8_t* current = above + size;
    uint8_t* candidates = current + size;
    const uint8_t* previous = above;
    if (from > 0) {
        previous = packed_row(rows, from - 1, above);
    } else {
        std::memset(above, 0, size);
    }
    for (int32_t at = from; at < to; ++at) {
        const uint8_t* row = packed_row(rows, at, previous == current ? above : current);
        const uint8_t* filtered = filter_row(rows, row, previous, candidates);
        if (out != nullptr) {
            std::memcpy(out, filtered, size + 1);
            out += size + 1;
        } else if (!deflate_bytes(coder, filtered, size + 1)) {
            return 0;
        }
        previous = row;
    }
    return 1;
}

// The rows a dictionary needs: enough before the strip to fill the window.
int32_t dictionary_rows(const Rows* rows, int32_t first) {
    const auto needed = static_cast<int32_t>((WINDOW_BYTES + rows->row_bytes) / (rows->row_bytes + 1));
    return needed < first ? needed : first;
}

size_t candidate_bytes(const Rows* rows) { return 2 * rows->row_bytes + FILTER_KINDS * (rows->row_bytes + 1); }

// The coder's stream and buffers, with room for the dictionary of a strip
// that starts `first` rows in; 1/0.
int open_coder(Coder* coder, const Rows* rows, int32_t first) {
    coder->zlib.zalloc = zlib_alloc;
    coder->zlib.zfree = zlib_free;
    coder->open = deflateInit2(&coder->zlib, rows->coding->level, Z_DEFLATED, -WINDOW_BITS, MEMORY_LEVEL,
                               rows->coding->strategy) == Z_OK;
    const size_t dictionary = static_cast<size_t>(dictionary_rows(rows, first)) * (rows->row_bytes + 1);
    coder->scratch = static_cast<uint8_t*>(heap_alloc(candidate_bytes(rows) + dictionary));
    coder->adler = adler32(0, nullptr, 0);
    return coder->open && coder->scratch != nullptr;
}

void close_coder(Coder* coder) {
    if (coder->open) {
        deflateEnd(&coder->zlib);
    }
    heap_free(coder->scratch);
    heap_free(coder->counted);
}

// Filters and compresses the strip with the coder; its `ok` says whether it did.
void compress_strip(const Rows* rows, Coder* coder, Strip* strip) {
    if (deflateReset(&coder->zlib) != Z_OK) {
        return;
    }
    const int32_t before = dictionary_rows(rows, strip->first);
    if (before > 0) {
        uint8_t* dictionary = coder->scratch + candidate_bytes(rows);
        filter_rows(rows, coder, strip->first - before, strip->first, dictionary);
        const size_t bytes = static_cast<size_t>(before) * (rows->row_bytes + 1);
        const size_t kept = bytes < WINDOW_BYTES ? bytes : WINDOW_BYTES;
        if (deflateSetDictionary(&coder->zlib, dictionary + bytes - kept, static_cast<uInt>(kept)) != Z_OK) {
            return;
        }
    }
    coder->adler = adler32(0, nullptr, 0);
    coder->zlib.next_out = strip->out + strip->out_start;
    coder->zlib.avail_out = static_cast<uInt>(strip->out_size - strip->out_start);
    if (!filter_rows(rows, coder, strip->first, strip->end, nullptr)) {
        return;
    }
    // A strip not the last ends on a byte boundary with no final block, so
    // the next strip's blocks follow on in the same stream.
    const int flush = strip->last ? Z_FINISH : Z_SYNC_FLUSH;
    const int done = strip->last ? Z_STREAM_END : Z_OK;
    if (deflate(&coder->zlib, flush) != done || coder->zlib.avail_out < CHECK_BYTES) {
        return;
    }
    strip->size = strip->out_size - coder->zlib.avail_out;
    strip->adler = coder->adler;
    strip->crc = static_cast<uint32_t>(crc32(crc32(0, IDAT, sizeof IDAT), strip->out, static_cast<uInt>(strip->size)));
    strip->ok = 1;
}

// The next strip no thread has taken, or -1 when none is left or the work stopped.
int32_t take_strip(StripWork* work) {
    pthread_mutex_lock(&work->lock);
    const int32_t strip = work->stop || work->next == work->count ? -1 : work->next++;
    pthread_mutex_unlock(&work->lock);
    return strip;
}

void end_strip(StripWork* work, Strip* strip) {
    pthread_mutex_lock(&work->lock);
    strip->done = 1;
    work->stop = work->stop || !strip->ok;
    pthread_cond_broadcast(&work->changed);
    pthread_mutex_unlock(&work->lock);
}

void stop_work(StripWork* work) {
    pthread_mutex_lock(&work->lock);
    work->stop = 1;
    pthread_mutex_unlock(&work->lock);
}

void* work_through(void* argument) {
    const auto* worker = static_cast<const Worker*>(argument);
    StripWork* work = worker->work;
    for (int32_t i = take_strip(work); i >= 0; i = take_strip(work)) {
        compress_strip(&work->rows, worker->coder, &work->strips[i]);
        end_strip(work, &work->strips[i]);
    }
    return nullptr;
}

// The last strip ends with the check value of all the strips' bytes.
void append_check_value(StripWork* work, Strip* last) {
    uLong adler = adler32(0, nullptr, 0);
    for (int32_t i = 0; i < work->count; ++i) {
        const Strip* strip = &work->strips[i];
        const auto bytes =
            static_cast<z_off_t>(strip->end - strip->first) * static_cast<z_off_t>(work->rows.row_bytes + 1);
        adler = adler32_combine(adler, strip->adler, bytes);
    }
    uint8_t* end = last->out + last->size;
    put_big_endian(static_cast<uint32_t>(adler), end);
    last->crc = static_cast<uint32_t>(crc32(last->crc, end, CHECK_BYTES));
    last->size += CHECK_BYTES;
}

int write_chunk(const uint8_t* data, size_t size, uint32_t crc, FileStream* stream) {
    uint8_t head[8];
    put_big_endian(static_cast<uint32_t>(size), head);
    std::memcpy(head + 4, IDAT, sizeof IDAT);
    uint8_t tail[4];
    put_big_endian(crc, tail);
    return file_write(head, 1, sizeof head, stream) == sizeof head && file_write(data, 1, size, stream) == size &&
           file_write(tail, 1, sizeof tail, stream) == sizeof tail;
}

// A strip as one IDAT chunk, or a strip alone as libpng's chunks.
int write_strip(StripWork* work, Strip* strip, FileStream* stream) {
    if (strip->last) {
        append_check_value(work, strip);
    }
    if (work->count > 1) {
        return write_chunk(strip->out, strip->size, strip->crc, stream);
    }
    const uLong start = crc32(0, IDAT, sizeof IDAT);
    for (size_t done = 0; done < strip->size; done += LIBPNG_IDAT_BYTES) {
        const size_t left = strip->size - done;
        const size_t size = left < LIBPNG_IDAT_BYTES ? left : LIBPNG_IDAT_BYTES;
        const auto crc = static_cast<uint32_t>(crc32(start, strip->out + done, static_cast<uInt>(size)));
        if (!write_chunk(strip->out + done, size, crc, stream)) {
            return 0;
        }
    }
    return 1;
}

// Writes, in order from *written, the strips that are done; with `wait`,
// waits for each until all are written. 0 when a strip or a write failed.
int write_done(StripWork* work, FileStream* stream, int32_t* written, int wait) {
    while (*written < work->count) {
        Strip* strip = &work->strips[*written];
        pthread_mutex_lock(&work->lock);
        while (wait && !strip->done && !work->stop) {
            pthread_cond_wait(&work->changed, &work->lock);
        }
        const int done = strip->done;
        const int stop = work->stop;
        pthread_mutex_unlock(&work->lock);
        if (stop) {
            return 0;
        }
        if (!done) {
            return 1;
        }
        if (!write_strip(work, strip, stream)) {
            stop_work(work);
            return 0;
        }
        ++*written;
    }
    return 1;
}

// The strip's rows, its output buffer, and the zlib header before the first; 1/0.
int prepare_strip(StripWork* work, int32_t index) {
    Strip* strip = &work->strips[index];
    const int32_t height = work->rows.picture->height;
    strip->first = static_cast<int32_t>(static_cast<int64_t>(height) * index / work->count);
    strip->end = static_cast<int32_t>(static_cast<int64_t>(height) * (index + 1) / work->count);
    strip->last = index == work->count - 1;
    strip->out_start = index == 0 ? 2 : 0;
    const size_t rows = static_cast<size_t>(strip->end - strip->first);
    strip->out_size =
        strip->out_start + deflateBound(&work->coders[0].zlib, rows * (work->rows.row_bytes + 1)) + STREAM_SLACK;
    if (strip->out_size > LARGEST_IDAT) {
        return 0;
    }
    strip->out = static_cast<uint8_t*>(heap_alloc(strip->out_size));
    if (strip->out != nullptr && index == 0) {
        zlib_header(work->rows.coding, rows * (work->rows.row_bytes + 1), strip->out);
    }
    return strip->out != nullptr;
}

int prepare_work(StripWork* work) {
    const auto count = static_cast<size_t>(work->count);
    const auto coders = static_cast<size_t>(work->coder_count);
    work->strips = static_cast<Strip*>(heap_alloc_zeroed(count, sizeof(Strip)));
    work->coders = static_cast<Coder*>(heap_alloc_zeroed(coders, sizeof(Coder)));
    work->threads = static_cast<pthread_t*>(heap_alloc_zeroed(coders, sizeof(pthread_t)));
    work->started = static_cast<uint8_t*>(heap_alloc_zeroed(coders, 1));
    work->workers = static_cast<Worker*>(heap_alloc_zeroed(coders, sizeof(Worker)));
    if (work->strips == nullptr || work->coders == nullptr || work->threads == nullptr || work->started == nullptr ||
        work->workers == nullptr) {
        return 0;
    }
    for (int32_t c = 0; c < work->coder_count; ++c) {
        work->workers[c] = Worker{work, &work->coders[c]};
        if (!open_coder(&work->coders[c], &work->rows, work->rows.picture->height)) {
            return 0;
        }
    }
    for (int32_t i = 0; i < work->count; ++i) {
        if (!prepare_strip(work, i)) {
            return 0;
        }
    }
    if (pthread_mutex_init(&work->lock, nullptr) != 0) {
        return 0;
    }
    if (pthread_cond_init(&work->changed, nullptr) != 0) {
        pthread_mutex_destroy(&work->lock);
        return 0;
    }
    work->synced = 1;
    return 1;
}

// One sample compressed by its coder.
struct Trial {
    const Rows* rows;
    Coder* coder;
    int ok;
};

// The sample's rows through the coder to the end of the stream; its size
// told to the contest.
void* run_trial(void* argument) {
    auto* trial = static_cast<Trial*>(argument);
    Coder* coder = trial->coder;
    coder->zlib.next_out = coder->counted;
    coder->zlib.avail_out = static_cast<uInt>(SAMPLE_OUT_BYTES);
    if (!filter_rows(trial->rows, coder, 0, sample_rows(trial->rows), nullptr)) {
        return nullptr;
    }
    int result = Z_OK;
    while (result == Z_OK) {
        make_room(coder);
        result = deflate(&coder->zlib, Z_FINISH);
    }
    trial->ok = result == Z_STREAM_END;
    if (trial->ok) {
        coder->contest->ended[coder->side].store(coder->zlib.total_out);
    }
    return nullptr;
}

// The first trial on a thread of its own where threads are allowed and
// the sample is worth one, the second on the calling thread; else the one
// after the other.
void run_trials(Trial* trials) {
    const size_t bytes = static_cast<size_t>(sample_rows(trials[0].rows)) * (trials[0].rows->row_bytes + 1);
    pthread_t thread;
    const int threaded = threads_allowed && bytes >= LEAST_STRIP_BYTES && processor_count() > 1 &&
                         pthread_create(&thread, nullptr, run_trial, &trials[0]) == 0;
    if (!threaded) {
        run_trial(&trials[0]);
    }
    run_trial(&trials[1]);
    if (threaded) {
        pthread_join(thread, nullptr);
    }
}

} // namespace

void png_strips_allowed(int allowed) { threads_allowed = allowed; }

int32_t png_strips_for(const Picture* picture, const RowCoding* coding) {
    const Rows rows = rows_of(picture, coding, RowSample{1, 1});
    const size_t bytes = static_cast<size_t>(picture->height) * (rows.row_bytes + 1);
    if (bytes < PARALLEL_BYTES) {
        return 1;
    }
    size_t strips = bytes / LEAST_STRIP_BYTES;
    strips = strips < MOST_STRIPS ? strips : MOST_STRIPS;
    strips = strips < static_cast<size_t>(picture->height) ? strips : static_cast<size_t>(picture->height);
    return strips > 0 ? static_cast<int32_t>(strips) : 1;
}

StripWork* png_strips_prepare(const Picture* picture, const RowCoding* coding, int32_t strips) {
    if (strips < 1 || strips > picture->height) {
        return nullptr;
    }
    auto* work = static_cast<StripWork*>(heap_alloc_zeroed(1, sizeof(StripWork)));
    if (work == nullptr) {
        return nullptr;
    }
    work->rows = rows_of(picture, coding, RowSample{1, 1});
    work->count = strips;
    const int32_t processors = threads_allowed ? processor_count() : 1;
    work->coder_count = processors < strips ? processors : strips;
    if (!prepare_work(work)) {
        png_strips_free(work);
        return nullptr;
    }
    return work;
}

int png_strips_write(StripWork* work, FileStream* stream) {
    for (int32_t c = 1; c < work->coder_count; ++c) {
        work->started[c] = pthread_create(&work->threads[c], nullptr, work_through, &work->workers[c]) == 0;
    }
    // The calling thread compresses strips too, and writes out between them
    // those done in order.
    int32_t written = 0;
    int ok = 1;
    for (int32_t i = take_strip(work); ok && i >= 0; i = take_strip(work)) {
        compress_strip(&work->rows, &work->coders[0], &work->strips[i]);
        end_strip(work, &work->strips[i]);
        ok = write_done(work, stream, &written, 0);
    }
    ok = ok && write_done(work, stream, &written, 1);
    for (int32_t c = 1; c < work->coder_count; ++c) {
        if (work->started[c]) {
            pthread_join(work->threads[c], nullptr);
        }
    }
    return ok;
}

void png_strips_free(StripWork* work) {
    if (work == nullptr) {
        return;
    }
    for (int32_t c = 0; work->coders != nullptr && c < work->coder_count; ++c) {
        close_coder(&work->coders[c]);
    }
    for (int32_t i = 0; work->strips != nullptr && i < work->count; ++i) {
        heap_free(work->strips[i].out);
    }
    if (work->synced) {
        pthread_cond_destroy(&work->changed);
        pthread_mutex_destroy(&work->lock);
    }
    heap_free(work->strips);
    heap_free(work->coders);
    heap_free(work->threads);
    heap_free(work->started);
    heap_free(work->workers);
    heap_free(work);
}

int png_sample_smaller(const Picture* picture, const RowCoding* first, const RowCoding* second,
                       const RowSample* sample) {
    const Rows rows[2] = {rows_of(picture, first, *sample), rows_of(picture, second, *sample)};
    Contest contest{};
    Coder coders[2]{};
    Trial trials[2]{};
    int ok = 1;
    for (int side = 0; side < 2; ++side) {
        contest.ended[side].store(STILL_RUNNING);
        coders[side].contest = &contest;
        coders[side].side = side;
        coders[side].counted = static_cast<uint8_t*>(heap_alloc(SAMPLE_OUT_BYTES));
        ok = open_coder(&coders[side], &rows[side], 0) && coders[side].counted != nullptr && ok;
        trials[side] = Trial{&rows[side], &coders[side], 0};
    }
    if (ok) {
        run_trials(trials);
    }
    int smaller = 0;
    if (ok && !coders[0].stopped) {
        smaller =
            coders[1].stopped || (trials[0].ok && trials[1].ok && contest.ended[0].load() < contest.ended[1].load());
    }
    close_coder(&coders[0]);
    close_coder(&coders[1]);
    return smaller;
}
