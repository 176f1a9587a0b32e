// Small helpers shared by the tests of the emulated PC.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "pc/bios/bios.h"
#include "pc/bios/bios_data_area.h"
#include "pc/machine.h"
#include "pc/memory.h"

inline const char* adapter_label(pcximg::pc::CardKind adapter) {
    using namespace pcximg::pc;
    switch (adapter) {
    case CARD_VGA: return "vga";
    case CARD_EGA: return "ega";
    case CARD_CGA: return "cga";
    case CARD_HERCULES: return "hercules";
    }
    return "?";
}

// Expects `access` to be caught by the fault trap at `address`: recorded in
// the optimised build, the end of the program under PCXIMG_TRAP_ABORTS.
inline void expect_trap(const std::function<void()>& access, uint32_t address) {
    using namespace pcximg::pc;
#ifdef PCXIMG_TRAP_ABORTS
    (void)address;
    EXPECT_DEATH(access(), "outside the emulated memory or the mode's video window");
#else
    const long long before = trap_count();
    access();
    EXPECT_EQ(trap_count(), before + 1);
    if (before == 0) {
        EXPECT_EQ(the_machine.trap.first_address, address);
    }
#endif
}

inline pcximg::pc::Int10Registers int10(uint8_t ah, uint8_t al) {
    pcximg::pc::Int10Registers registers{};
    registers.ah = ah;
    registers.al = al;
    return registers;
}

inline uint8_t bda_value(uint16_t offset) {
    return pcximg::pc::the_machine.memory[pcximg::pc::BDA_SEGMENT * 16u + offset];
}
