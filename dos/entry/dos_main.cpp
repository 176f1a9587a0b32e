// main() of every program of the kit: powers on the emulated PC, runs the
// DOS program, and gives the terminal back.
#include "dos/entry/dos_main.h"
#include "dos/fault_hook.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
    if (!fault_arm_from_environment()) {
        return 2;
    }
    if (!machine_boot(argc > 0 ? argv[0] : "")) {
        return 2;
    }
    const int status = dos_main(argc, argv);
    machine_shutdown();
    return status;
}
