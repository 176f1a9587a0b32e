// System calls the kit uses that Emscripten's C library declares but does
// not provide. Only getrandom matters to the page (the temporary names of
// outputs); the others serve standard input, DCX outputs and batches, which
// the page does not use, and fail as an old kernel's would.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

extern "C" {

ssize_t getrandom(void* buffer, size_t length, unsigned) {
    // getentropy gives at most 256 bytes a call; the kit asks for a few.
    if (length > 256 || getentropy(buffer, length) != 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(length);
}

int memfd_create(const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}

int prctl(int, ...) {
    errno = ENOSYS;
    return -1;
}

int pthread_mutexattr_setrobust(pthread_mutexattr_t*, int) { return ENOSYS; }

} // extern "C"
