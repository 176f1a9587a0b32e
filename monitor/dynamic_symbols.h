// Finding the functions of a library opened with the dynamic loader.
#pragma once

#include <dlfcn.h>

#include <string>

namespace pcximg::pc {

// Sets *function to `symbol` of the opened library; false (and the reason)
// when the library has no such symbol.
template <typename Function>
bool find_function(void* handle, const char* symbol, Function* function, std::string* reason) {
    void* address = dlsym(handle, symbol);
    if (address == nullptr) {
        *reason = std::string("it has no ") + symbol;
        return false;
    }
    *function = reinterpret_cast<Function>(address);
    return true;
}

} // namespace pcximg::pc
