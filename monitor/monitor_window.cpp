// The window target: an SDL2 window showing the picture scaled by a whole
// factor to a 4:3 area (640 x 480, or 720 x 540 for the Hercules card's
// 720 pixels), nearest neighbour. Keys typed into it become keystrokes of
// the DOS console, and closing it counts as one (Esc). SDL2 itself is
// loaded the first time a window is prepared.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "monitor/monitor_targets.h"
#include "monitor/sdl_library.h"

namespace {

constexpr int AREA_WIDTH = 640;
constexpr int KEY_QUEUE_SIZE = 64;
constexpr int KEY_ESCAPE = 0x1B;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_BACKSPACE = 0x08;
constexpr int KEY_TAB = 0x09;
constexpr int KEY_EXTENDED = 0x00; // followed by the scan code

struct ExtendedKey {
    SDL_Keycode key;
    int scan_code;
};

// Keys without a character: DOS hands out 00h, then the PC scan code.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {SDLK_F1, 0x3B},     {SDLK_F2, 0x3C},    {SDLK_F3, 0x3D},    {SDLK_F4, 0x3E},       {SDLK_F5, 0x3F},
    {SDLK_F6, 0x40},     {SDLK_F7, 0x41},    {SDLK_F8, 0x42},    {SDLK_F9, 0x43},       {SDLK_F10, 0x44},
    {SDLK_F11, 0x85},    {SDLK_F12, 0x86},   {SDLK_HOME, 0x47},  {SDLK_UP, 0x48},       {SDLK_PAGEUP, 0x49},
    {SDLK_LEFT, 0x4B},   {SDLK_RIGHT, 0x4D}, {SDLK_END, 0x4F},   {SDLK_DOWN, 0x50},     {SDLK_PAGEDOWN, 0x51},
    {SDLK_INSERT, 0x52}, {SDLK_DELETE, 0x53},
};

struct WindowView {
    bool library_loaded;
    bool video_ready;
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
    if (view.texture != nullptr) {
        sdl.destroy_texture(view.texture);
    }
    if (view.renderer != nullptr) {
        sdl.destroy_renderer(view.renderer);
    }
    if (view.window != nullptr) {
        sdl.destroy_window(view.window);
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

bool open_window(const ScreenPicture* picture, const char* title) {
    int width = 0;
    int height = 0;
    window_size(picture->width, &width, &height);
    view.window = sdl.create_window(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    if (view.window != nullptr) {
        view.renderer = sdl.create_renderer(view.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (view.renderer == nullptr) {
        std::fprintf(stderr, "monitor: cannot open a window: %s\n", sdl.get_error());
        destroy_window();
        return false;
    }
    view.title = title;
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
    view.texture = sdl.create_texture(view.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     picture->width, picture->height);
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

} // namespace

bool window_display_present() {
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    return (x_display != nullptr && x_display[0] != '\0') ||
           (wayland_display != nullptr && wayland_display[0] != '\0');
}

int window_prepare(int report_errors) {
    if (view.video_ready) {
        return 1;
    }
    if (!window_display_present()) {
        if (report_errors) {
            std::fprintf(stderr, "ERROR: PCXIMG_SCREEN=window: no window can be opened (no graphical display: "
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
    // The terminal view and the console handle the signals themselves.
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
    if (!window_prepare(0)) {
        return 0;
    }
    if (view.window == nullptr && !open_window(picture, title)) {
        return 0;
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
    while (sdl.poll_event(&event)) {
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
}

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
