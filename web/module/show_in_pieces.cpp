// lumisk's display on the emulated PC, fed the file in pieces as the
// browser reads it: the lines are decoded as their bytes arrive, and the
// page is told as soon as no later line can reach the screen, so that a
// large file's screen is drawn before the rest of it has been read. The
// steps are the library's display_image, in the same order with the same
// results; only the bytes come from a window the page fills.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>

#include "dos/dos_file.h"
#include "dos/dos_heap.h"
#include "monitor/render.h"
#include "pc/bios/power_on.h"
#include "pcximg/screen/adapter.h"
#include "pcximg/screen/display.h"
#include "pcximg/screen/video_modes.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// lumisk's outcomes; "give me more of the file"; and "the screen is what
// it will be: call again for the rest".
enum ShowResult { SHOWN = 0, MODE_REFUSED = 1, NOT_SHOWN = 2, NEEDS_MORE = 3, SETTLED = 4 };

struct ShowRun {
    ImageFile* image;    // null when no show is under way
    uint8_t* line;       // one decoded line
    int32_t length;      // its bytes
    int32_t lines_to_go; // lines the file has (none when a line holds no bytes)
    int32_t next_line;   // the first line not yet shown
    uint8_t* window;     // the bytes after the last whole line decoded
    size_t window_held;  // of them, those the page has put there
    size_t window_room;  // the window's size
    size_t retry_at;     // bytes the window holds before a line cut short is taken again
};

ShowRun run{};
ScreenPicture screen;
// The screen as the page's canvas takes it: RGBA, opaque.
uint8_t screen_rgba[SCREEN_MAX_WIDTH * SCREEN_MAX_HEIGHT * 4];

// Ends the show: the record closed (a close that fails fails the show, as
// it fails display_image), the line and the window freed.
int finish(int shown) {
    if (!image_close(run.image)) {
        shown = 0;
    }
    heap_free(run.line);
    heap_free(run.window);
    run = ShowRun{};
    return shown ? SHOWN : NOT_SHOWN;
}

} // namespace

extern "C" {

// lumisk FILE MODE on the adapter (CardKind), begun: the PC powered on with
// it, the mode set, and the file's header read from `head`, which holds
// its first 128 bytes followed by its last 769 (or the whole file, when it
// is shorter than those two together). NEEDS_MORE when the lines are to
// come through page_show_room and page_show_feed, else the ShowResult.
EMSCRIPTEN_KEEPALIVE int page_show_start(const uint8_t* head, size_t head_size, int mode, int adapter) {
    if (run.image != nullptr) {
        finish(0);
    }
    // The record starts all zero and every write goes through the devices,
    // as at a program's start.
    machine_reset_touched(static_cast<CardKind>(adapter));
    screen.width = 0;
    screen.height = 0;
    if (!set_display_mode(static_cast<int16_t>(mode))) {
        return MODE_REFUSED;
    }
    run.image = image_open_memory(head, head_size);
    if (run.image == nullptr) {
        return NOT_SHOWN;
    }
    ImageFile* image = run.image;
    if (!prepare_display(image, static_cast<int16_t>(mode), 0)) {
        return finish(0);
    }
    // The head's stream is done with: the lines come in windows of their own.
    file_close(image->stream);
    image->stream = nullptr;
    const int32_t line_count = pcx_get16(image->header.y_max) - pcx_get16(image->header.y_min) + 1;
    run.length = pcx_line_length(&image->header);
    run.line = static_cast<uint8_t*>(heap_alloc(static_cast<size_t>(run.length)));
    if (run.line == nullptr) {
        image->status = Status::NO_MEMORY;
        return finish(0);
    }
    if (!apply_file_palette(image, static_cast<int16_t>(mode))) {
        return finish(0);
    }
    // Lines of no bytes decode to nothing and show nothing: a header may
    // claim 32767 of them, and going through them would change nothing.
    run.lines_to_go = run.length == 0 ? 0 : line_count;
    return NEEDS_MORE;
}

// Where the page puts the next `count` bytes of the file (those after the
// ones it gave before): null when there is no memory for them.
EMSCRIPTEN_KEEPALIVE uint8_t* page_show_room(size_t count) {
    if (run.window_room - run.window_held < count) {
        // Twice as large at least: a line of many pieces is copied a few
        // times, not once a piece.
        const size_t room =
            run.window_held + count > 2 * run.window_room ? run.window_held + count : 2 * run.window_room;
        uint8_t* larger = static_cast<uint8_t*>(heap_alloc(room));
        if (larger == nullptr) {
            return nullptr;
        }
        if (run.window_held > 0) {
            std::memcpy(larger, run.window, run.window_held);
        }
        heap_free(run.window);
        run.window = larger;
        run.window_room = room;
    }
    return run.window + run.window_held;
}

// Decodes and shows the lines whose bytes have come, `count` more having
// been put at page_show_room; `last` 1 when the file has no more. A line
// that runs past the bytes come so far is taken again, whole, once the
// window holds twice its bytes (so that a long line is decoded a few
// times, not once a piece). SETTLED once, when the lines still to come lie
// below the screen (then again with count 0 goes on); NEEDS_MORE; or the
// ShowResult when the show is over.
EMSCRIPTEN_KEEPALIVE int page_show_feed(size_t count, int last) {
    if (run.image == nullptr) {
        return NOT_SHOWN;
    }
    ImageFile* image = run.image;
    run.window_held += count;
    // Nothing to decode until the window holds bytes, or the file has ended
    // (when a line still to come is cut short).
    if (!last && (run.window_held == 0 || run.window_held < run.retry_at)) {
        return NEEDS_MORE;
    }
    image->stream = file_open_memory(run.window, run.window_held);
    if (image->stream == nullptr) {
        image->status = Status::NO_MEMORY;
        return finish(0);
    }
    const int32_t screen_height = image->mode->screen_height;
    int failed = 0;
    int settled = 0;
    const uint8_t* whole = image->stream->next;
    while (run.next_line < run.lines_to_go) {
        // Lines past 32767 arrive as negative numbers, which no screen has.
        const auto line = static_cast<int16_t>(run.next_line);
        if (!decode_line_kept(image, run.line, run.length, shown_part(image, line))) {
            failed = 1;
            break;
        }
        image->line_handler(image, run.line, line);
        whole = image->stream->next;
        ++run.next_line;
        if (run.next_line == screen_height && run.next_line < run.lines_to_go) {
            settled = 1;
            break;
        }
    }
    if (!settled && (!failed || last)) {
        return finish(!failed);
    }
    image->status = Status::OK;
    file_close(image->stream);
    image->stream = nullptr;
    const auto used = static_cast<size_t>(whole - run.window);
    std::memmove(run.window, whole, run.window_held - used);
    run.window_held -= used;
    run.retry_at = failed ? 2 * run.window_held : 0;
    return settled ? SETTLED : NEEDS_MORE;
}

// The screen lumisk would leave for the PNG view, now, as RGBA.
EMSCRIPTEN_KEEPALIVE void page_show_render() {
    render_screen(&screen);
    const int pixels = screen.width * screen.height;
    for (int i = 0; i < pixels; ++i) {
        std::memcpy(screen_rgba + 4 * i, screen.rgb + 3 * i, 3);
        screen_rgba[4 * i + 3] = 0xFF;
    }
}

EMSCRIPTEN_KEEPALIVE const uint8_t* page_screen_rgba() { return screen_rgba; }
EMSCRIPTEN_KEEPALIVE int page_screen_width() { return screen.width; }
EMSCRIPTEN_KEEPALIVE int page_screen_height() { return screen.height; }

} // extern "C"
