// main() of every program of the kit: guards the host (signals, memory),
// powers on the emulated PC, runs the DOS program, and gives the terminal
// back. A picture the monitor was asked to write and could not, and output
// that could not be written (a full disk, a file-size limit), make the run
// fail after the program's own output.
#include <cstdio>

#include "dos/exit_guard.h"
#include "dos/exit_status.h"
#include "dos/fault_hook.h"
#include "dos_entry/boot.h"
#include "dos_entry/console.h"
#include "dos_entry/dos_main.h"
#include "dos_entry/out_of_memory.h"
#include "monitor/monitor.h"

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {} // namespace

int main(int argc, char** argv) {
    exit_guard_install();
    install_out_of_memory_handler();
    if (!fault_arm_from_environment()) {
        return EXIT_FAILED;
    }
    if (!machine_boot(argc > 0 ? argv[0] : "")) {
        return EXIT_FAILED;
    }
    int status = dos_main(argc, argv);
    console_close();
    machine_shutdown();
    if (!monitor_wrote_everything()) {
        status = EXIT_FAILED;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("ERROR: the output could not be written.\n", stderr);
        status = EXIT_FAILED;
    }
    return status;
}
