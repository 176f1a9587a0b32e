// How the fuzz targets read their inputs: a few leading bytes choose the
// machine and the calls, the rest is the PCX file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/fault_hook.h"
#include "pc/machine.h"
#include "pc/video/mode_table.h"

// Every video mode the library shows, on every adapter that has it.
struct ScreenChoice {
    pcximg::pc::CardKind adapter;
    int16_t mode;
};

inline constexpr ScreenChoice SCREEN_CHOICES[] = {
    {pcximg::pc::CARD_VGA, 4},
    {pcximg::pc::CARD_VGA, 5},
    {pcximg::pc::CARD_VGA, 6},
    {pcximg::pc::CARD_VGA, 13},
    {pcximg::pc::CARD_VGA, 14},
    {pcximg::pc::CARD_VGA, 15},
    {pcximg::pc::CARD_VGA, 16},
    {pcximg::pc::CARD_VGA, 17},
    {pcximg::pc::CARD_VGA, 18},
    {pcximg::pc::CARD_VGA, 19},
    {pcximg::pc::CARD_EGA, 4},
    {pcximg::pc::CARD_EGA, 5},
    {pcximg::pc::CARD_EGA, 6},
    {pcximg::pc::CARD_EGA, 13},
    {pcximg::pc::CARD_EGA, 14},
    {pcximg::pc::CARD_EGA, 15},
    {pcximg::pc::CARD_EGA, 16},
    {pcximg::pc::CARD_CGA, 4},
    {pcximg::pc::CARD_CGA, 5},
    {pcximg::pc::CARD_CGA, 6},
    {pcximg::pc::CARD_HERCULES, pcximg::pc::MODE_HERCULES_GRAPHICS},
};
inline constexpr size_t SCREEN_CHOICE_COUNT = sizeof SCREEN_CHOICES / sizeof SCREEN_CHOICES[0];

// Display and round trip: byte 0 picks the screen; byte 1 is the display
// page as a signed byte (the round trip shows page 0 and ignores it); byte
// 2, taken modulo 16, a kind of call that fails (FaultKind; larger values:
// none) and byte 3 which one of them (1-256): the display fails it, the
// round trip its capture. The rest is the file.
inline constexpr size_t SCREEN_PREFIX_SIZE = 4;
inline constexpr uint8_t NO_FAULT = 0x0F;

struct ScreenInput {
    ScreenChoice screen;
    int16_t page;
    bool faulty;
    pcximg::dos::FaultKind fault_kind;
    long long fault_call;
    const uint8_t* file;
    size_t file_size;
};

// false when the input is too short to hold the prefix.
inline bool split_screen_input(const uint8_t* data, size_t size, ScreenInput* input) {
    using namespace pcximg::dos;
    if (size < SCREEN_PREFIX_SIZE) {
        return false;
    }
    input->screen = SCREEN_CHOICES[data[0] % SCREEN_CHOICE_COUNT];
    input->page = static_cast<int8_t>(data[1]);
    const int kind = data[2] & NO_FAULT;
    input->faulty = kind < FAULT_KIND_COUNT;
    input->fault_kind = input->faulty ? static_cast<FaultKind>(kind) : FAULT_HEAP_ALLOC;
    input->fault_call = 1 + data[3];
    input->file = data + SCREEN_PREFIX_SIZE;
    input->file_size = size - SCREEN_PREFIX_SIZE;
    return true;
}

// Arms the input's failing call, if it has one.
inline void arm_input_fault(const ScreenInput& input) {
    if (input.faulty) {
        pcximg::dos::fault_arm(input.fault_kind, input.fault_call);
    }
}

// Whether the input's failing call was reached.
inline bool input_fault_fired(const ScreenInput& input) {
    return input.faulty && pcximg::dos::fault_fired(input.fault_kind);
}

// The byte 0 that picks `mode` on `adapter`, for the seed corpus; -1 when
// the pair is not among the choices.
inline int screen_choice_byte(pcximg::pc::CardKind adapter, int16_t mode) {
    for (size_t i = 0; i < SCREEN_CHOICE_COUNT; ++i) {
        if (SCREEN_CHOICES[i].adapter == adapter && SCREEN_CHOICES[i].mode == mode) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// decode_line: byte 0, low three bits: 1-8 calls; bytes 1-2 (little-endian):
// the get-byte call that fails, counted from the first decode (0: none);
// then three bytes per call: a length of 17 bits and a sign (bit 7 of the
// third byte); the rest is the stream, read from its first byte.
inline constexpr int DECODE_MAX_CALLS = 8;
inline constexpr size_t DECODE_LENGTH_BYTES = 3;

struct DecodeInput {
    int call_count;
    long long failing_take;
    int32_t lengths[DECODE_MAX_CALLS];
    const uint8_t* stream;
    size_t stream_size;
};

inline bool split_decode_input(const uint8_t* data, size_t size, DecodeInput* input) {
    if (size < 3) {
        return false;
    }
    input->call_count = 1 + (data[0] & (DECODE_MAX_CALLS - 1));
    input->failing_take = data[1] | (data[2] << 8);
    size_t at = 3;
    if (size < at + DECODE_LENGTH_BYTES * static_cast<size_t>(input->call_count)) {
        return false;
    }
    for (int call = 0; call < input->call_count; ++call, at += DECODE_LENGTH_BYTES) {
        const int32_t magnitude = data[at] | (data[at + 1] << 8) | ((data[at + 2] & 1) << 16);
        input->lengths[call] = (data[at + 2] & 0x80) ? -magnitude : magnitude;
    }
    input->stream = data + at;
    input->stream_size = size - at;
    return true;
}
