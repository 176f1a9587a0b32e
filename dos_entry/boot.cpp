// Powering the emulated PC on for a program, with the adapter and the
// monitor its environment names, and giving the terminal back at its end.
#include "dos_entry/boot.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "dos/printable.h"
#include "monitor/monitor.h"
#include "pc/bios/power_on.h"

namespace pcximg::dos {

using namespace pcximg::pc;

namespace {

constexpr const char ADAPTER_VARIABLE[] = "PCXIMG_ADAPTER";
constexpr const char SCREEN_VARIABLE[] = "PCXIMG_SCREEN";

struct AdapterName {
    const char* name;
    CardKind kind;
};

constexpr AdapterName ADAPTER_NAMES[] = {
    {"vga", CARD_VGA}, {"ega", CARD_EGA}, {"cga", CARD_CGA}, {"hercules", CARD_HERCULES}};

// Unset or empty means the default, a VGA; names in any case, as users type them.
bool adapter_from_environment(CardKind* adapter) {
    const char* value = std::getenv(ADAPTER_VARIABLE);
    if (value == nullptr || value[0] == '\0') {
        *adapter = CARD_VGA;
        return true;
    }
    for (const AdapterName& entry : ADAPTER_NAMES) {
        if (strcasecmp(value, entry.name) == 0) {
            *adapter = entry.kind;
            return true;
        }
    }
    return false;
}

} // namespace

int machine_boot(const char* program_name) {
    CardKind adapter = CARD_VGA;
    if (!adapter_from_environment(&adapter)) {
        std::fprintf(stderr, "ERROR: %s=", ADAPTER_VARIABLE);
        print_with_name(stderr, "%s is not valid; use vga, ega, cga or hercules\n", std::getenv(ADAPTER_VARIABLE));
        return 0;
    }
    // The record is static storage, all zero at a program's start: nothing to clear.
    machine_reset_touched(adapter);
    return monitor_configure(std::getenv(SCREEN_VARIABLE), program_name);
}

void machine_shutdown() { monitor_close(); }

} // namespace pcximg::dos
