// The DOS console: int 21h AH=0Bh and AH=08h on the host's standard input.
#include "emulator/console.h"

int console_key_waiting() { return 0; }

int console_read_key() { return 0; }
