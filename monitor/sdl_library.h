// The SDL2 functions the window target calls, found at run time. The
// programs are not linked with SDL2: loading it (and the window system
// libraries behind it) costs milliseconds at every start, so it is opened
// only when a window is really wanted.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace pcximg::pc {

// The file the dynamic loader is asked for: SDL2's run-time library, the one
// the distribution's libsdl2 package installs.
constexpr const char SDL_LIBRARY_FILE[] = "libSDL2-2.0.so.0";

struct SdlLibrary {
    decltype(&SDL_SetMainReady) set_main_ready;
    decltype(&SDL_SetHint) set_hint;
    decltype(&SDL_InitSubSystem) init_sub_system;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_GetError) get_error;
    decltype(&SDL_GetCurrentVideoDriver) get_current_video_driver;
    decltype(&SDL_GetDisplayUsableBounds) get_display_usable_bounds;
    decltype(&SDL_CreateWindow) create_window;
    decltype(&SDL_SetWindowTitle) set_window_title;
    decltype(&SDL_SetWindowSize) set_window_size;
    decltype(&SDL_DestroyWindow) destroy_window;
    decltype(&SDL_CreateRenderer) create_renderer;
    decltype(&SDL_DestroyRenderer) destroy_renderer;
    decltype(&SDL_CreateTexture) create_texture;
    decltype(&SDL_UpdateTexture) update_texture;
    decltype(&SDL_DestroyTexture) destroy_texture;
    decltype(&SDL_RenderClear) render_clear;
    decltype(&SDL_RenderCopy) render_copy;
    decltype(&SDL_RenderPresent) render_present;
    decltype(&SDL_PollEvent) poll_event;
    decltype(&SDL_GetWindowWMInfo) get_window_wm_info;
};

// Opens the shared library `file` (a name the dynamic loader searches for,
// or a path) and fills `library` with its SDL functions. 1 on success; 0
// when the file cannot be opened or lacks one of the functions: then
// `library` is left as it was, the file is closed again, and `reason` says
// what is missing. A library that was loaded stays loaded for the whole
// process.
int sdl_library_load(const char* file, SdlLibrary* library, std::string* reason);

} // namespace pcximg::pc
