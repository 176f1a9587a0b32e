// The windows' items written one stretch at a time, for any processor.
#include "pcximg/format/simd/encode_windows.h"

namespace pcximg {

namespace {

struct StretchByStretch {
    static int32_t window(const uint8_t* bytes, int32_t base, int32_t in_window, int32_t start, uint8_t** out_at) {
        return window_stretch_by_stretch(bytes, base, in_window, start, out_at);
    }
};

} // namespace

int32_t encode_windows_portable(const Windows& windows, int32_t start, uint8_t** out_at, const uint8_t* limit) {
    return encode_windows<StretchByStretch>(windows, start, out_at, limit);
}

} // namespace pcximg
