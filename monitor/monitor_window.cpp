// The window target: an SDL2 window showing the picture scaled by a whole
// factor to a 4:3 area (640 x 480, or 720 x 540 for the Hercules card's
// 720 pixels), nearest neighbour. Keys typed into it become keystrokes of
// the DOS console, and closing it counts as one (Esc), as does an X error
// once it is open (the window destroyed by someone else, the server gone).
// SDL2 itself is loaded the first time a window is prepared, and asked to
// start only after the display server has answered a trial connection in
// a child process within a time limit, so that a server that accepts and
// never answers cannot hang the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/exit_guard.h"
#include "monitor/monitor_targets.h"
#include "monitor/sdl_library.h"

namespace pcximg::pc {

using namespace pcximg::dos;

namespace {

constexpr int AREA_WIDTH = 640;
constexpr int KEY_QUEUE_SIZE = 64;
constexpr int KEY_ESCAPE = 0x1B;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_TAB = 0x09;
constexpr int KEY_EXTENDED = 0x00; // followed by the scan code
constexpr int DISPLAY_ANSWER_MILLISECONDS = 1000;
constexpr int CHILD_POLL_MILLISECONDS = 5;
// Loaded by SDL2 for its X11 driver; looked up, never loaded, here.
constexpr const char X11_LIBRARY_FILE[] = "libX11.so.6";

struct ExtendedKey {
    SDL_Keycode key;
    int scan_code;
};

// Keys without a character: DOS hands out 00h, then the PC scan code.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {SDLK_F1, 0x3B},     {SDLK_F2, 0x3C},     {SDLK_F3, 0x3D},   {SDLK_F4, 0x3E},   {SDLK_F5, 0x3F},
    {SDLK_F6, 0x40},     {SDLK_F7, 0x41},     {SDLK_F8, 0x42},   {SDLK_F9, 0x43},   {SDLK_F10, 0x44},
    {SDLK_F11, 0x85},    {SDLK_F12, 0x86},    {SDLK_HOME, 0x47}, {SDLK_UP, 0x48},   {SDLK_PAGEUP, 0x49},
    {SDLK_LEFT, 0x4B},   {SDLK_RIGHT, 0x4D},  {SDLK_END, 0x4F},  {SDLK_DOWN, 0x50}, {SDLK_PAGEDOWN, 0x51},
    {SDLK_INSERT, 0x52}, {SDLK_DELETE, 0x53},
};

struct WindowView {
    bool library_loaded;
    bool video_ready;
    bool display_silent;                   // the display server did not answer in time: never asked again
    volatile sig_atomic_t x_failed;        // an X request failed (the window is gone)
    volatile sig_atomic_t connection_lost; // the X connection broke: X must not be called again
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int texture_width;
    int texture_height;
    bool closed_by_user; // stays closed until the next mode set
    bool needs_present;
    std::string title;
    int keys[KEY_QUEUE_SIZE];
    int key_first;
    int key_count;
    ScreenPicture shown;
};

WindowView view;
SdlLibrary sdl;

void queue_key(int key) {
    if (view.key_count < KEY_QUEUE_SIZE) {
        view.keys[(view.key_first + view.key_count) % KEY_QUEUE_SIZE] = key;
        ++view.key_count;
    }
}

void destroy_window() {
    if (!view.connection_lost) {
        if (view.texture != nullptr) {
            sdl.destroy_texture(view.texture);
        }
        if (view.renderer != nullptr) {
            sdl.destroy_renderer(view.renderer);
        }
        if (view.window != nullptr) {
            sdl.destroy_window(view.window);
        }
    }
    view.texture = nullptr;
    view.renderer = nullptr;
    view.window = nullptr;
    view.title.clear();
}

// The window's size: the 4:3 area enlarged by the largest whole factor that
// fits the desktop.
void window_size(int picture_width, int* width, int* height) {
    const int area_width = picture_width > AREA_WIDTH ? picture_width : AREA_WIDTH;
    const int area_height = area_width * 3 / 4;
    int factor = 1;
    SDL_Rect usable = {};
    if (sdl.get_display_usable_bounds(0, &usable) == 0) {
        while ((factor + 1) * area_width <= usable.w && (factor + 1) * area_height <= usable.h) {
            ++factor;
        }
    }
    *width = factor * area_width;
    *height = factor * area_height;
}

bool open_window(const ScreenPicture* picture) {
    int width = 0;
    int height = 0;
    window_size(picture->width, &width, &height);
    // Untitled until the X error handlers are in (the caller titles it), so
    // that nothing finds the window by its name while a lost connection
    // would still end the program.
    view.window = sdl.create_window("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    if (view.window != nullptr) {
        view.renderer = sdl.create_renderer(view.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (view.renderer == nullptr) {
        std::fprintf(stderr, "monitor: cannot open a window: %s\n", sdl.get_error());
        destroy_window();
        return false;
    }
    view.title.clear();
    view.texture_width = 0;
    view.texture_height = 0;
    return true;
}

bool fit_texture(const ScreenPicture* picture) {
    if (view.texture != nullptr && view.texture_width == picture->width && view.texture_height == picture->height) {
        return true;
    }
    if (view.texture != nullptr) {
        sdl.destroy_texture(view.texture);
        int width = 0;
        int height = 0;
        window_size(picture->width, &width, &height);
        sdl.set_window_size(view.window, width, height);
    }
    view.texture = sdl.create_texture(view.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, picture->width,
                                      picture->height);
    view.texture_width = picture->width;
    view.texture_height = picture->height;
    view.needs_present = true;
    return view.texture != nullptr;
}

size_t picture_bytes(const ScreenPicture* picture) {
    return static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height) * 3;
}

void key_pressed(const SDL_KeyboardEvent& event) {
    const SDL_Keycode key = event.keysym.sym;
    if ((event.keysym.mod & KMOD_CTRL) && key >= SDLK_a && key <= SDLK_z) {
        queue_key(key - SDLK_a + 1);
    } else if (key == SDLK_ESCAPE) {
        queue_key(KEY_ESCAPE);
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        queue_key(KEY_ENTER);
    } else if (key == SDLK_BACKSPACE) {
        queue_key(KEY_BACKSPACE);
    } else if (key == SDLK_TAB) {
        queue_key(KEY_TAB);
    } else {
        for (const ExtendedKey& extended : EXTENDED_KEYS) {
            if (extended.key == key) {
                queue_key(KEY_EXTENDED);
                queue_key(extended.scan_code);
            }
        }
    }
}

// Printable characters arrive as text, after the keyboard layout.
void text_typed(const SDL_TextInputEvent& event) {
    for (const char* character = event.text; *character != '\0'; ++character) {
        const unsigned char byte = static_cast<unsigned char>(*character);
        if (byte >= 0x20 && byte < 0x7F) {
            queue_key(byte);
        }
    }
}

// SDL falls back to drivers that draw nowhere; they do not count.
bool real_video_driver() {
    const char* driver = sdl.get_current_video_driver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
           std::strcmp(driver, "evdev") != 0;
}

// Xlib's own handlers end the program (status 1); these make the error a
// closed window instead.
extern "C" int x_request_failed(Display*, XErrorEvent*) {
    view.x_failed = 1;
    return 0;
}

extern "C" int x_connection_broke(Display*) {
    view.connection_lost = 1;
    return 0;
}

extern "C" void x_connection_gone(Display*, void*) { view.connection_lost = 1; }

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using SetIoErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIoErrorExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);

// On X11 only; a library without the exit handler (before libX11 1.7)
// keeps its own ending for a broken connection.
void handle_x_errors() {
    SDL_SysWMinfo info = {};
    SDL_VERSION(&info.version);
    if (!sdl.get_window_wm_info(view.window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    void* x11 = dlopen(X11_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) {
        return;
    }
    const auto set_error = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    const auto set_io_error = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    const auto set_io_exit = reinterpret_cast<SetIoErrorExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    if (set_error != nullptr) {
        set_error(x_request_failed);
    }
    if (set_io_error != nullptr && set_io_exit != nullptr) {
        set_io_error(x_connection_broke);
        set_io_exit(info.info.x11.display, x_connection_gone, nullptr);
    }
    dlclose(x11);
}

// After an X error the window counts as closed by the user.
void close_after_x_error() {
    if ((!view.x_failed && !view.connection_lost) || view.window == nullptr) {
        return;
    }
    destroy_window();
    view.x_failed = 0;
    view.closed_by_user = true;
    queue_key(KEY_ESCAPE);
}

// A child process starts SDL's video as the program would: true when it
// ends (whatever it found) within the time limit, false when it hangs.
bool display_answers() {
    const pid_t child = fork();
    if (child < 0) {
        return true; // cannot tell: let SDL try
    }
    if (child == 0) {
        exit_guard_forget();
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        _exit(sdl.init_sub_system(SDL_INIT_VIDEO) == 0 ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DISPLAY_ANSWER_MILLISECONDS);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        usleep(CHILD_POLL_MILLISECONDS * 1000);
    }
    return true;
}

} // namespace

bool window_display_present() {
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    return (x_display != nullptr && x_display[0] != '\0') || (wayland_display != nullptr && wayland_display[0] != '\0');
}

int window_prepare(int report_errors) {
    if (view.video_ready) {
        return 1;
    }
    if (!window_display_present()) {
        if (report_errors) {
            std::fprintf(stderr,
                         "ERROR: PCXIMG_SCREEN=window: no window can be opened (no graphical display: "
                         "DISPLAY is not set)\n");
        }
        return 0;
    }
    if (!view.library_loaded) {
        std::string reason;
        if (!sdl_library_load(SDL_LIBRARY_FILE, &sdl, &reason)) {
            if (report_errors) {
                std::fprintf(stderr,
                             "ERROR: PCXIMG_SCREEN=window needs window support (SDL2), which cannot be loaded (%s)\n",
                             reason.c_str());
            }
            return 0;
        }
        view.library_loaded = true;
    }
    if (view.display_silent || !display_answers()) {
        view.display_silent = true;
        if (report_errors) {
            std::fprintf(stderr,
                         "ERROR: PCXIMG_SCREEN=window: no window can be opened (the display server does "
                         "not answer)\n");
        }
        return 0;
    }
    // The exit guard handles the signals.
    sdl.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.set_hint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    sdl.set_hint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    sdl.set_main_ready();
    const bool started = sdl.init_sub_system(SDL_INIT_VIDEO) == 0;
    if (!started || !real_video_driver()) {
        if (report_errors) {
            std::fprintf(stderr, "ERROR: PCXIMG_SCREEN=window: no window can be opened (%s)\n",
                         started ? "no graphical display" : sdl.get_error());
        }
        sdl.quit();
        return 0;
    }
    view.video_ready = true;
    return 1;
}

int window_show(const ScreenPicture* picture, const char* title) {
    if (view.closed_by_user) {
        return 1;
    }
    if (view.connection_lost || !window_prepare(0)) {
        return 0;
    }
    if (view.window == nullptr) {
        if (!open_window(picture)) {
            return 0;
        }
        handle_x_errors();
    }
    if (view.title != title) {
        sdl.set_window_title(view.window, title);
        view.title = title;
    }
    if (!fit_texture(picture)) {
        return 0;
    }
    const size_t bytes = picture_bytes(picture);
    if (!view.needs_present && std::memcmp(view.shown.rgb, picture->rgb, bytes) == 0) {
        return 1;
    }
    std::memcpy(view.shown.rgb, picture->rgb, bytes);
    sdl.update_texture(view.texture, nullptr, picture->rgb, picture->width * 3);
    sdl.render_clear(view.renderer);
    sdl.render_copy(view.renderer, view.texture, nullptr, nullptr);
    sdl.render_present(view.renderer);
    view.needs_present = false;
    return 1;
}

void window_hide() {
    destroy_window();
    view.closed_by_user = false;
}

void window_poll() {
    if (!view.video_ready) {
        return;
    }
    SDL_Event event;
    while (!view.connection_lost && sdl.poll_event(&event)) {
        if (event.type == SDL_KEYDOWN) {
            key_pressed(event.key);
        } else if (event.type == SDL_TEXTINPUT) {
            text_typed(event.text);
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            destroy_window();
            view.closed_by_user = true;
            queue_key(KEY_ESCAPE);
        } else if (event.type == SDL_WINDOWEVENT) {
            view.needs_present = true;
        }
    }
    close_after_x_error();
}

bool window_is_open() { return view.window != nullptr; }

int window_take_key(int* key) {
    if (view.key_count == 0) {
        return 0;
    }
    *key = view.keys[view.key_first];
    view.key_first = (view.key_first + 1) % KEY_QUEUE_SIZE;
    --view.key_count;
    return 1;
}

// The window goes; SDL itself stays set up until the process ends, because
// shutting it down unloads the X11 libraries it opened, and what they still
// hold would then look like leaks of no known library to LeakSanitizer.
void window_close() {
    destroy_window();
    view.closed_by_user = false;
    view.key_count = 0;
}

} // namespace pcximg::pc
