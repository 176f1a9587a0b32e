// The PNG target: the picture as an 8-bit RGB PNG, replacing the file in
// one step so that a reader never sees half a picture.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/output_file.h"
#include "dos/printable.h"
#include "monitor/monitor_targets.h"
#include "monitor/png_library.h"

namespace pcximg::pc {

using namespace pcximg::dos;

namespace {

constexpr size_t SINK_BUFFER = 64 * 1024;

// Where libpng's bytes go: a buffer in front of the output file's descriptor.
struct PngSink {
    int descriptor;
    int error; // errno of the write that failed, 0 while all went well
    size_t used;
    unsigned char bytes[SINK_BUFFER];
};

bool flush_sink(PngSink* sink) {
    size_t done = 0;
    while (done < sink->used) {
        const ssize_t put = write(sink->descriptor, sink->bytes + done, sink->used - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            sink->error = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    sink->used = 0;
    return true;
}

// libpng is loaded by the time it calls these.
const PngLibrary& lib() {
    std::string unused;
    return *png_library(&unused);
}

void write_to_sink(png_structp png, png_bytep data, png_size_t length) {
    PngSink* sink = static_cast<PngSink*>(lib().get_io_ptr(png));
    while (length > 0) {
        if (sink->used == SINK_BUFFER && !flush_sink(sink)) {
            lib().error(png, "write failed");
        }
        const size_t take = length < SINK_BUFFER - sink->used ? length : SINK_BUFFER - sink->used;
        std::memcpy(sink->bytes + sink->used, data, take);
        sink->used += take;
        data += take;
        length -= take;
    }
}

void flush_nothing(png_structp) {}

// libpng's own handlers print; the reason reaches the user in the one message.
void stop_encoding(png_structp png, png_const_charp) { lib().longjmp(png, 1); }

void ignore_warning(png_structp, png_const_charp) {}

// libpng reports errors by jumping back to the setjmp in encode_png, so this
// function holds no object that needs a destructor. png_jmpbuf is
// png_set_longjmp_fn, called through the loaded library.
bool encode_png(const PngLibrary& png_lib, PngSink* sink, const ScreenPicture* picture) {
    png_structp png = png_lib.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop_encoding, ignore_warning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_lib.create_info_struct(png);
    if (info == nullptr || setjmp(*png_lib.set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        png_lib.destroy_write_struct(&png, &info);
        return false;
    }
    png_lib.set_write_fn(png, sink, write_to_sink, flush_nothing);
    png_lib.set_ihdr(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_lib.write_info(png, info);
    for (int y = 0; y < picture->height; ++y) {
        png_lib.write_row(png, picture->rgb + static_cast<size_t>(y) * static_cast<size_t>(picture->width) * 3);
    }
    png_lib.write_end(png, info);
    png_lib.destroy_write_struct(&png, &info);
    return flush_sink(sink);
}

int report(const char* path, int error) {
    std::fputs("ERROR: cannot write the picture to ", stderr);
    write_printable(stderr, path);
    // ENXIO on a FIFO: the output file layer waited for a reader in vain.
    struct stat status;
    const bool unread_fifo = error == ENXIO && stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
    std::fprintf(stderr, ": %s\n",
                 unread_fifo ? "no reader opened the FIFO within five seconds" : std::strerror(error));
    return 0;
}

} // namespace

int png_write_picture(const char* path, const ScreenPicture* picture) {
    std::string reason;
    const PngLibrary* png_lib = png_library(&reason);
    if (png_lib == nullptr) {
        std::fputs("ERROR: cannot write the picture to ", stderr);
        write_printable(stderr, path);
        std::fprintf(stderr, ": %s\n", reason.c_str());
        return 0;
    }
    OutputFile* file = output_open(path, OUTPUT_DEVICES_IN_PLACE);
    if (file == nullptr) {
        return report(path, errno);
    }
    static PngSink sink;
    sink.descriptor = output_descriptor(file);
    sink.error = 0;
    sink.used = 0;
    if (!encode_png(*png_lib, &sink, picture)) {
        output_discard(file);
        // Without a failed write, libpng itself ran out of memory.
        return report(path, sink.error != 0 ? sink.error : ENOMEM);
    }
    if (!output_commit(file)) {
        return report(path, errno);
    }
    return 1;
}

} // namespace pcximg::pc
