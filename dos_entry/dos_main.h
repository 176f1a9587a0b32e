// The entry point of a DOS program of the kit; main() runs it once the
// emulated PC has powered on.
#pragma once

int dos_main(int argc, char** argv);
