// Test hook of the DOS runtime: makes the Nth call of one kind of operation fail.
//
// Tests arm a kind with fault_arm(kind, n): counting from the arming, the nth
// call of that kind fails as the real operation would fail (a null
// allocation, a failed open, a short read, a get-byte or put-byte that
// returns FILE_EOF, ...). Only one failure is produced per arming. Programs
// take the same setting from the environment variable PCXIMG_FAULT
// ("kind:n", for example "heap_alloc:3"), read once at start.
//
// The hook only counts and decides; the layers it fails know how. The file
// layer's byte operations carry no per-byte check, so it asks to be told
// when an arming changes (fault_set_listener) and then sends every byte
// call to its counted slow path while a byte kind is armed.
#pragma once

namespace pcximg::dos {

enum FaultKind {
    FAULT_HEAP_ALLOC, // heap_alloc and heap_alloc_zeroed
    FAULT_FAR_ALLOC,  // far_alloc (emulated conventional memory)
    FAULT_FILE_OPEN,
    FAULT_FILE_SEEK,
    FAULT_FILE_READ, // file_read (items)
    FAULT_FILE_GET_BYTE,
    FAULT_FILE_PUT_BYTE,
    FAULT_FILE_WRITE, // file_write (items)
    FAULT_FILE_CLOSE,
    FAULT_FILE_REMOVE,
    FAULT_KIND_COUNT
};

// The name used in PCXIMG_FAULT: "heap_alloc", "far_alloc", "file_open",
// "file_seek", "file_read", "file_get_byte", "file_put_byte", "file_write",
// "file_close", "file_remove".
const char* fault_kind_name(FaultKind kind);

// The nth call of `kind` from now fails (n >= 1); n = 0 disarms the kind.
void fault_arm(FaultKind kind, long long n);
// 1 when an armed failure of `kind` has been delivered since it was armed.
int fault_fired(FaultKind kind);
// Disarm every kind and forget what fired.
void fault_reset();
// Arms from PCXIMG_FAULT when it is set. Returns 1 when it is unset or
// well-formed, 0 (after writing a message to standard error) when not.
int fault_arm_from_environment();

// For the layers that fail on request (heap, files, far memory).
// Counts one call of `kind`; 1 when this call is the armed one and must fail.
int fault_should_fail(FaultKind kind);
// How many more calls of `kind` pass before the armed one: -1 when the kind
// is not armed.
long long fault_calls_before_failure(FaultKind kind);
// Called after every fault_arm and fault_reset; one listener, null for none.
void fault_set_listener(void (*listener)());

} // namespace pcximg::dos
