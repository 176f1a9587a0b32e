// pcxconv's readers and writer that stand on Debian's libpng, libjpeg-turbo,
// giflib and libwebp, which are not built for the module. On the page the
// browser decodes those pictures and hands the kit their pixels (as a TGA
// file, which the kit's own reader reads), and the page writes PNG files
// from its canvases; so here each of them only says so.
#include <cerrno>
#include <cstdio>

#include "programs/pcxconv/formats/readers.h"
#include "programs/pcxconv/png_file.h"
#include "programs/pcxconv/png_strips.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

int decoded_by_the_browser(char* reason, const char* format) {
    std::snprintf(reason, REASON_SIZE, "a %s picture, which the page decodes in the browser", format);
    return 0;
}

} // namespace

int png_read_size(ByteSource*, int64_t*, int64_t*, char* reason) { return decoded_by_the_browser(reason, "PNG"); }
Picture* png_read(ByteSource*, const PictureLimits*, char* reason) {
    decoded_by_the_browser(reason, "PNG");
    return nullptr;
}
int jpeg_read_size(ByteSource*, int64_t*, int64_t*, char* reason) { return decoded_by_the_browser(reason, "JPEG"); }
Picture* jpeg_read(ByteSource*, const PictureLimits*, char* reason) {
    decoded_by_the_browser(reason, "JPEG");
    return nullptr;
}
int gif_read_size(ByteSource*, int64_t*, int64_t*, char* reason) { return decoded_by_the_browser(reason, "GIF"); }
Picture* gif_read(ByteSource*, const PictureLimits*, char* reason) {
    decoded_by_the_browser(reason, "GIF");
    return nullptr;
}
int webp_read_size(ByteSource*, int64_t*, int64_t*, char* reason) { return decoded_by_the_browser(reason, "WebP"); }
Picture* webp_read(ByteSource*, const PictureLimits*, char* reason) {
    decoded_by_the_browser(reason, "WebP");
    return nullptr;
}

// PNG outputs (pcxconv's PNG view and palette swatch): the page never asks
// for them; a write that fails tells the caller through errno.
int png_save(const Picture*, const char*) {
    errno = ENOSYS;
    return 0;
}
int png_write(const Picture*, FileStream*) {
    errno = ENOSYS;
    return 0;
}
// No PNG is compressed here, so there are no strips to share out.
void png_strips_allowed(int) {}
