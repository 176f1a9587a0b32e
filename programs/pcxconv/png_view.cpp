/*
 * Chooses between the caller's picture and a resized copy, then passes the chosen one to
 * png_write. The size is checked before the copy is made, and the copy is freed here, while the
 * caller's picture is left alone.
 */
#include "programs/pcxconv/png_view.h"

#include <cerrno>

#include "pcximg/convert/picture_resize.h"
#include "programs/pcxconv/convert_input.h"
#include "programs/pcxconv/error_message.h"
#include "programs/pcxconv/png_file.h"

using namespace pcximg;
using namespace pcximg::dos;

namespace {

constexpr long long MOST_PIXELS = 1LL << 26; // of a resized PNG: 64 M pixels

} // namespace

int write_png_view(const Options* options, const Picture* picture, FileStream* stream, const char* output,
                   char* message) {
    message[0] = '\0';
    const Picture* view = picture;
    Picture* made = nullptr;
    if (options->scale > 1 || options->aspect) {
        const long long height = options->aspect ? monitor_height(picture->width, picture->height) : picture->height;
        // Scale counts twice, once for each direction: 640 x 480 without aspect gives 60,211,200
        // pixels at scale 14 and passes, but 69,120,000 at 15 and is refused.
        const long long pixels = static_cast<long long>(picture->width) * height * options->scale * options->scale;
        if (pixels > MOST_PIXELS) {
            error_message(message, MESSAGE_SIZE, output, "the resized picture would pass 64 million pixels");
            return 0;
        }
        made = options->aspect ? picture_as_monitor_showed(picture, options->scale)
                               : picture_enlarged(picture, options->scale);
        if (made == nullptr) {
            error_message(message, MESSAGE_SIZE, output, "out of memory");
            return 0;
        }
        view = made;
    }
    // Cleared so that an older error is not taken for the write's, and kept across picture_free,
    // which could change it.
    errno = 0;
    const int written = png_write(view, stream);
    const int error = errno;
    picture_free(made);
    errno = error;
    return written;
}
