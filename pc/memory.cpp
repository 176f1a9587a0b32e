// Address decoding of the 1 MiB real-mode address space: RAM below A0000h,
// the video adapter from A0000h to BFFFFh, ROM from C0000h. Every access is
// checked against the fault trap before it is made; a faulty access is
// recorded and not made at all.
#include "pc/memory.h"

#include <cstring>

#include "pc/little_endian.h"
#include "pc/machine.h"
#include "pc/video_bus.h"

namespace pcximg::pc {

namespace {

constexpr uint32_t ROM_START = VIDEO_MEMORY_END;
constexpr uint32_t SEGMENT_SIZE = 0x10000;
constexpr uint32_t NO_FAULT = 0xFFFFFFFFu;

// The first address of [first, end) that lies in [bad_first, bad_end), or NO_FAULT.
uint32_t first_in(uint32_t first, uint32_t end, uint32_t bad_first, uint32_t bad_end) {
    const uint32_t from = first > bad_first ? first : bad_first;
    const uint32_t to = end < bad_end ? end : bad_end;
    return from < to ? from : NO_FAULT;
}

uint32_t earlier(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The first address of the count bytes at `address` that the access may not
// touch, or NO_FAULT. Allowed: RAM, the current mode's video window, and
// ROM for reading.
uint32_t first_fault(FarPtr address, uint32_t count, bool writing) {
    if (count == 0) {
        return NO_FAULT;
    }
    if (address.offset + count > SEGMENT_SIZE) {
        return address.segment * 16u + SEGMENT_SIZE;
    }
    const uint32_t first = far_linear(address);
    const uint32_t end = first + count;
    const AddressRange window = current_video_window();
    uint32_t fault = first_in(first, end, VIDEO_MEMORY_START, window.first);
    fault = earlier(fault, first_in(first, end, window.end, ROM_START));
    if (writing) {
        fault = earlier(fault, first_in(first, end, ROM_START, MEMORY_SIZE));
    }
    return earlier(fault, first_in(first, end, MEMORY_SIZE, NO_FAULT));
}

// 1 when the access may be made; else the trap has recorded it.
bool access_allowed(FarPtr address, uint32_t count, bool writing) {
    if (address.host != nullptr) {
        return true;
    }
    const uint32_t fault = first_fault(address, count, writing);
    if (fault == NO_FAULT) {
        return true;
    }
    trap_record(fault);
    return false;
}

bool is_video(uint32_t linear) { return linear >= VIDEO_MEMORY_START && linear < VIDEO_MEMORY_END; }

uint8_t read_linear(uint32_t linear) { return is_video(linear) ? video_read_byte(linear) : the_machine.memory[linear]; }

void write_linear(uint32_t linear, uint8_t value) {
    if (is_video(linear)) {
        video_write_byte(linear, value);
    } else {
        the_machine.memory[linear] = value;
        memory_touch(linear, 1);
    }
}

} // namespace

uint8_t memory_read_byte(FarPtr address) {
    if (address.host != nullptr) {
        return address.host[0];
    }
    return access_allowed(address, 1, false) ? read_linear(far_linear(address)) : EMPTY_BUS;
}

void memory_write_byte(FarPtr address, uint8_t value) {
    if (address.host != nullptr) {
        address.host[0] = value;
    } else if (access_allowed(address, 1, true)) {
        write_linear(far_linear(address), value);
    }
}

FarPtr memory_read_far_pointer(FarPtr address) {
    uint8_t bytes[4];
    memory_copy(host_pointer(bytes), address, sizeof bytes);
    return far_pointer(get_word(bytes + 2), get_word(bytes));
}

void memory_write_far_pointer(FarPtr address, FarPtr value) {
    uint8_t bytes[4];
    put_word(bytes, value.offset);
    put_word(bytes + 2, value.segment);
    memory_copy(address, host_pointer(bytes), sizeof bytes);
}

// Byte by byte, lowest address first, as REP MOVSB does; a copy that would
// fault on either side is not made at all.
void memory_copy(FarPtr destination, FarPtr source, uint16_t count) {
    if (count == 0) {
        return;
    }
    if (!access_allowed(source, count, false) || !access_allowed(destination, count, true)) {
        return;
    }
    if (source.host != nullptr && destination.host != nullptr) {
        std::memmove(destination.host, source.host, count);
        return;
    }
    const uint32_t from = far_linear(source);
    const uint32_t to = far_linear(destination);
    if (destination.host != nullptr && is_video(from) && is_video(from + count - 1)) {
        video_read_block(from, destination.host, count);
        return;
    }
    if (source.host != nullptr && is_video(to) && is_video(to + count - 1)) {
        video_write_block(to, source.host, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t value = source.host != nullptr ? source.host[i] : read_linear(from + i);
        if (destination.host != nullptr) {
            destination.host[i] = value;
        } else {
            write_linear(to + i, value);
        }
    }
}

void memory_touch(uint32_t linear, uint32_t count) {
    const uint32_t end = linear + count < MEMORY_SIZE ? linear + count : MEMORY_SIZE;
    while (linear < end) {
        const uint32_t bank = linear / MEMORY_BANK;
        const uint32_t bank_end = (bank + 1) * MEMORY_BANK < end ? (bank + 1) * MEMORY_BANK : end;
        touch(&the_machine.memory_touched[bank], linear - bank * MEMORY_BANK, bank_end - bank * MEMORY_BANK);
        linear = bank_end;
    }
}

void memory_clear_touched() {
    for (uint32_t bank = 0; bank < MEMORY_BANKS; ++bank) {
        clear_touched(&the_machine.memory[bank * MEMORY_BANK], &the_machine.memory_touched[bank]);
    }
}

} // namespace pcximg::pc
