// The libpng functions the PNG target calls, found at run time. The
// programs are not linked with libpng: loading it (and zlib behind it)
// costs a good part of a short run's start, so it is opened only when a
// picture is really written.
#pragma once

#include <png.h>

#include <string>

namespace pcximg::pc {

// The file the dynamic loader is asked for: libpng's run-time library, the
// one the distribution's libpng16-16 package installs.
constexpr const char PNG_LIBRARY_FILE[] = "libpng16.so.16";

struct PngLibrary {
    decltype(&png_create_write_struct) create_write_struct;
    decltype(&png_create_info_struct) create_info_struct;
    decltype(&png_destroy_write_struct) destroy_write_struct;
    decltype(&png_set_longjmp_fn) set_longjmp_fn;
    decltype(&png_longjmp) longjmp;
    decltype(&png_error) error;
    decltype(&png_set_write_fn) set_write_fn;
    decltype(&png_get_io_ptr) get_io_ptr;
    decltype(&png_set_IHDR) set_ihdr;
    decltype(&png_write_info) write_info;
    decltype(&png_write_row) write_row;
    decltype(&png_write_end) write_end;
};

// The library, loaded at the first call and kept for the process; null when
// it cannot be opened or lacks a function, and then `reason` says why.
const PngLibrary* png_library(std::string* reason);

} // namespace pcximg::pc
