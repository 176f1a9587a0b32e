// Loading libpng with the dynamic loader, one symbol per function of the
// record; a library that lacks any of them is not used at all.
#include "monitor/png_library.h"

#include "monitor/dynamic_symbols.h"

namespace pcximg::pc {

namespace {

// Fills the record in place, so after a false return it may be partly filled and must not be used.
bool load(PngLibrary* library, std::string* reason) {
    // RTLD_NOW makes an unresolved function in libpng or its dependencies fail here, not in the
    // middle of writing a picture.
    void* handle = dlopen(PNG_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once into a variable, because dlerror clears its message when called; a null
        // assigned to the string would be undefined behaviour.
        const char* error = dlerror();
        *reason = error != nullptr ? error : std::string(PNG_LIBRARY_FILE) + " cannot be opened";
        return false;
    }
    // The chain stops at the first failed lookup, leaving the later pointers unset.
    const bool complete = find_function(handle, "png_create_write_struct", &library->create_write_struct, reason) &&
                          find_function(handle, "png_create_info_struct", &library->create_info_struct, reason) &&
                          find_function(handle, "png_destroy_write_struct", &library->destroy_write_struct, reason) &&
                          find_function(handle, "png_set_longjmp_fn", &library->set_longjmp_fn, reason) &&
                          find_function(handle, "png_longjmp", &library->longjmp, reason) &&
                          find_function(handle, "png_error", &library->error, reason) &&
                          find_function(handle, "png_set_write_fn", &library->set_write_fn, reason) &&
                          find_function(handle, "png_get_io_ptr", &library->get_io_ptr, reason) &&
                          find_function(handle, "png_set_IHDR", &library->set_ihdr, reason) &&
                          find_function(handle, "png_write_info", &library->write_info, reason) &&
                          find_function(handle, "png_write_row", &library->write_row, reason) &&
                          find_function(handle, "png_write_end", &library->write_end, reason);
    if (!complete) {
        *reason = std::string(PNG_LIBRARY_FILE) + ": " + *reason;
        // Pointers already found may dangle from here on. On success the handle stays open, since
        // the record points into the library.
        dlclose(handle);
    }
    return complete;
}

} // namespace

const PngLibrary* png_library(std::string* reason) {
    static PngLibrary library;
    static std::string failure;
    // Runs once, even with concurrent first callers; a failure is remembered too, so later calls
    // repeat its reason without another attempt.
    static const bool LOADED = load(&library, &failure);
    if (!LOADED) {
        *reason = failure;
        return nullptr;
    }
    return &library;
}

} // namespace pcximg::pc
