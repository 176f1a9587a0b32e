#include "pcximg/encoder.h"

#include "emulator/dos_heap.h"
#include "pcximg/adapter.h"
#include "pcximg/pcx_format.h"

namespace {

constexpr uint8_t BIOS_PALETTE_SERVICE = 0x10; // interrupt 10h, AH: palette registers and DAC
constexpr uint8_t READ_DAC_BLOCK = 0x17;       // AL: read a block of DAC registers
constexpr int DAC_TO_FILE_SHIFT = 2;           // 6-bit DAC component to 8-bit file component

} // namespace

int emit_run(int value, int count, FileStream* stream) {
    if (value >= PCX_RUN_FLAG || count > 1) {
        if (file_put_byte(stream, PCX_RUN_FLAG | count) == FILE_EOF) {
            return 0;
        }
    }
    return file_put_byte(stream, value) != FILE_EOF;
}

int encode_line(const uint8_t* line, int32_t length, FileStream* stream) {
    if (length < 1) {
        return 1;
    }
    uint8_t current = line[0];
    int run = 1;
    for (int32_t i = 1; i < length; ++i) {
        const uint8_t byte = line[i];
        if (byte == current) {
            if (++run == PCX_MAX_RUN) {
                if (!emit_run(current, PCX_MAX_RUN, stream)) {
                    return 0;
                }
                run = 0;
            }
            continue;
        }
        if (run > 0 && !emit_run(current, run, stream)) {
            return 0;
        }
        current = byte;
        run = 1;
    }
    return run == 0 || emit_run(current, run, stream);
}

int write_vga_palette(FileStream* stream) {
    uint8_t* output = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_COLOURS, 3));
    if (output == nullptr) {
        return 0;
    }
    uint8_t* dac = static_cast<uint8_t*>(heap_alloc_zeroed(PCX_TRAILER_PALETTE_SIZE, 1));
    if (dac == nullptr) {
        heap_free(output);
        return 0;
    }
    Int10Registers registers{};
    registers.ah = BIOS_PALETTE_SERVICE;
    registers.al = READ_DAC_BLOCK;
    registers.bh = 0;
    registers.bl = 0;
    registers.cx = PCX_TRAILER_COLOURS;
    registers.es = host_pointer(dac);
    registers.dx = 0;
    int10_call(&registers);
    for (int i = 0; i < PCX_TRAILER_PALETTE_SIZE; ++i) {
        output[i] = static_cast<uint8_t>(dac[i] << DAC_TO_FILE_SHIFT);
    }
    int result = file_put_byte(stream, PCX_TRAILER_MARKER) != FILE_EOF;
    if (result) {
        result = file_write(output, 3, PCX_TRAILER_COLOURS, stream) == PCX_TRAILER_COLOURS;
    }
    heap_free(dac);
    heap_free(output);
    return result;
}
