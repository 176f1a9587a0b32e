// The one machine record, power-on, and the start and end of a program run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pc/bios/bios_internal.h"
#include "pc/machine.h"
#include "pc/video/video.h"
#include "monitor/monitor.h"

Machine the_machine;

namespace {

constexpr const char ADAPTER_VARIABLE[] = "PCXIMG_ADAPTER";
constexpr const char SCREEN_VARIABLE[] = "PCXIMG_SCREEN";

struct AdapterName {
    const char* name;
    AdapterKind kind;
};

constexpr AdapterName ADAPTER_NAMES[] = {
    {"vga", ADAPTER_VGA}, {"ega", ADAPTER_EGA}, {"cga", ADAPTER_CGA}, {"hercules", ADAPTER_HERCULES}};

// Unset or empty means the default, a VGA; names in any case, as users type them.
bool adapter_from_environment(AdapterKind* adapter) {
    const char* value = std::getenv(ADAPTER_VARIABLE);
    if (value == nullptr || value[0] == '\0') {
        *adapter = ADAPTER_VGA;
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

// Power-on of a record whose memories are zero but for what their touched
// ranges hold.
void power_on(AdapterKind adapter) {
    the_machine.adapter = adapter;
    the_machine.console = ConsoleState{-1, 0};
    far_heap_reset();
    bios_power_on();
}

} // namespace

void machine_reset(AdapterKind adapter) {
    std::memset(&the_machine, 0, sizeof the_machine);
    power_on(adapter);
}

void machine_reset_touched(AdapterKind adapter) {
    memory_reset();
    ega_vga_reset();
    cga_reset();
    hercules_reset();
    trap_reset();
    power_on(adapter);
}

int machine_boot(const char* program_name) {
    AdapterKind adapter = ADAPTER_VGA;
    if (!adapter_from_environment(&adapter)) {
        std::fprintf(stderr, "ERROR: %s=%s is not valid; use vga, ega, cga or hercules\n", ADAPTER_VARIABLE,
                     std::getenv(ADAPTER_VARIABLE));
        return 0;
    }
    power_on(adapter);
    return monitor_configure(std::getenv(SCREEN_VARIABLE), program_name);
}

void machine_shutdown() { monitor_close(); }
