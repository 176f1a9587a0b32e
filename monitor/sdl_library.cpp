// Loading SDL2 with the dynamic loader, one symbol per function of the
// record; a library that lacks any of them is not used at all.
#include "monitor/sdl_library.h"

#include "monitor/dynamic_symbols.h"

namespace pcximg::pc {

// Each symbol is looked up into a local record that is copied to the caller's in one step at the
// end, so neither failure path has touched `library`.
int sdl_library_load(const char* file, SdlLibrary* library, std::string* reason) {
    // RTLD_NOW binds undefined symbols before dlopen returns, so a broken dependency shows as a
    // failed open and not at a later call. RTLD_LOCAL keeps these symbols from resolving
    // references in libraries loaded afterwards.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror can return null, from which no std::string may be built, hence the fallback
        // text.
        const char* error = dlerror();
        *reason = error != nullptr ? error : std::string(file) + " cannot be opened";
        return 0;
    }
    SdlLibrary found = {};
    // The && chain stops at the first lookup that fails, so no later one runs or replaces its
    // reason.
    const bool complete =
        find_function(handle, "SDL_SetMainReady", &found.set_main_ready, reason) &&
        find_function(handle, "SDL_SetHint", &found.set_hint, reason) &&
        find_function(handle, "SDL_InitSubSystem", &found.init_sub_system, reason) &&
        find_function(handle, "SDL_Quit", &found.quit, reason) &&
        find_function(handle, "SDL_GetError", &found.get_error, reason) &&
        find_function(handle, "SDL_GetCurrentVideoDriver", &found.get_current_video_driver, reason) &&
        find_function(handle, "SDL_GetDisplayUsableBounds", &found.get_display_usable_bounds, reason) &&
        find_function(handle, "SDL_CreateWindow", &found.create_window, reason) &&
        find_function(handle, "SDL_SetWindowTitle", &found.set_window_title, reason) &&
        find_function(handle, "SDL_SetWindowSize", &found.set_window_size, reason) &&
        find_function(handle, "SDL_DestroyWindow", &found.destroy_window, reason) &&
        find_function(handle, "SDL_CreateRenderer", &found.create_renderer, reason) &&
        find_function(handle, "SDL_DestroyRenderer", &found.destroy_renderer, reason) &&
        find_function(handle, "SDL_CreateTexture", &found.create_texture, reason) &&
        find_function(handle, "SDL_UpdateTexture", &found.update_texture, reason) &&
        find_function(handle, "SDL_DestroyTexture", &found.destroy_texture, reason) &&
        find_function(handle, "SDL_RenderClear", &found.render_clear, reason) &&
        find_function(handle, "SDL_RenderCopy", &found.render_copy, reason) &&
        find_function(handle, "SDL_RenderPresent", &found.render_present, reason) &&
        find_function(handle, "SDL_PollEvent", &found.poll_event, reason) &&
        find_function(handle, "SDL_GetWindowWMInfo", &found.get_window_wm_info, reason);
    if (!complete) {
        *reason = std::string(file) + ": " + *reason;
        // The pointers found so far lead into the library and die with this close; only `found`
        // holds them.
        dlclose(handle);
        return 0;
    }
    *library = found;
    // The handle is dropped without dlclose because the copied pointers are valid only while the
    // library stays mapped.
    return 1;
}

} // namespace pcximg::pc
