// Placeholder until the conversion for a mode is in: every mode refuses.
#include "programs/pcxconv/convert_for_mode.h"

#include "pc/machine.h"

int convert_for_mode(const Picture*, const ModeConversion*, Picture**, PcxWriteLayout*, Picture**) {
    return 0;
}

int adapter_has_mode(int adapter, int16_t mode) {
    const int cga_mode = mode >= 4 && mode <= 6;
    switch (adapter) {
    case ADAPTER_VGA:
        return cga_mode || (mode >= 13 && mode <= 19);
    case ADAPTER_EGA:
        return cga_mode || (mode >= 13 && mode <= 16);
    case ADAPTER_CGA:
        return cga_mode;
    }
    return 0;
}
