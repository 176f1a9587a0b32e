// capture_palette on every adapter, and the BIOS palette save area that
// install_save_area puts in place and remove_save_area takes away.
#include <cstring>

#include "pc/bios/bios_data_area.h"
#include "pcximg/screen/palette_capture.h"
#include "tests/capture/capture_fixture.h"

using namespace pcximg;
using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

using Colours = std::vector<uint32_t>;

// Colours are 0xRRGGBB. A register code's low three bits add A8h to red, green and blue, the upper
// three add 54h. Code 14h is strong red with weak green, the A85400 of entry 6.
const Colours COLOURS_350_LINE = {0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8, 0xA85400, 0xA8A8A8,
                                  0x545454, 0x5454FC, 0x54FC54, 0x54FCFC, 0xFC5454, 0xFC54FC, 0xFCFC54, 0xFCFCFC};
// The 200-line registers hold 00h-07h and 10h-17h, decoded here as six-bit codes. Bit 4 therefore
// counts as weak green: 10h becomes 005400 and 12h becomes 00FC00.
const Colours COLOURS_200_LINE_AS_RGBRGB = {0x000000, 0x0000A8, 0x00A800, 0x00A8A8, 0xA80000, 0xA800A8,
                                            0xA8A800, 0xA8A8A8, 0x005400, 0x0054A8, 0x00FC00, 0x00FCA8,
                                            0xA85400, 0xA854A8, 0xA8FC00, 0xA8FCA8};
// Mode 15 shows value v through register v AND 5 (planes 0 and 2), on an
// EGA's monochrome monitor as black, normal (08h) or bright (18h) for the
// mode set's registers 00 08 00 00 18 18: greys tinted so that they keep
// the monitor's bits when shown again.
const Colours COLOURS_MONOCHROME = {0x000000, 0xA8A8C0, 0x000000, 0xA8A8C0, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC,
                                    0x000000, 0xA8A8C0, 0x000000, 0xA8A8C0, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC};
// Sixteen black entries, what a palette of zero bytes decodes to.
const Colours COLOURS_NONE(16, 0);

// Captures a palette and decodes it. The buffer is filled with AAh first, so that bytes the
// capture leaves unwritten show up as wrong colours and not as a chance black.
Colours captured(int16_t mode) {
    uint8_t palette[PCX_HEADER_PALETTE_SIZE];
    std::memset(palette, 0xAA, sizeof palette);
    EXPECT_EQ(capture_palette(palette, mode), 1);
    return palette_colours(palette);
}

// 16 triples whose components cover the four two-bit levels in every way.
Bytes level_palette() {
    // Both ends of each level are here: C0h and FFh for 3, 80h and BFh for 2, 40h and 7Fh for 1,
    // 00h and 3Fh for 0.
    const uint8_t components[] = {0xFF, 0xC0, 0x80, 0xBF, 0x40, 0x7F, 0x00, 0x3F};
    Bytes palette(PCX_HEADER_PALETTE_SIZE);
    for (int i = 0; i < PCX_HEADER_PALETTE_SIZE; i++) {
        // Steps of 5 modulo 8 visit all eight values in a run of eight bytes, and i / 8 starts the
        // next run one further on: 0, 5, 2, 7 and so on, then 1, 6, 3.
        palette[i] = components[(i * 5 + i / 8) % 8];
    }
    return palette;
}

// What a capture keeps of a component: its top two bits as 00h, 54h, A8h, FCh.
Colours two_bit_levels(const Bytes& palette) {
    Bytes levels(palette.size());
    for (size_t i = 0; i < palette.size(); i++) {
        // BFh has the top bits 10, so 2 * 54h = A8h; 3 * 54h gives FCh.
        levels[i] = static_cast<uint8_t>((palette[i] >> 6) * 0x54);
    }
    return palette_colours(levels.data());
}

// What a capture keeps on a VGA: the six bits the DAC holds, times 4.
Colours six_bit_values(const Bytes& palette) {
    Bytes values(palette.size());
    for (size_t i = 0; i < palette.size(); i++) {
        // Clearing the low two bits equals dividing by 4 and multiplying again: BFh is 2Fh in the
        // DAC and comes back as BCh.
        values[i] = static_cast<uint8_t>(palette[i] & 0xFC);
    }
    return palette_colours(values.data());
}

// Sets one palette register by INT 10h, function 10h, subfunction 00h. It goes through the BIOS
// and not the ports because the BIOS is what copies the value into a save area.
void set_palette_register(uint8_t index, uint8_t value) {
    Int10Registers call{};
    call.ah = 0x10;
    call.al = 0x00;
    call.bl = index;
    call.bh = value;
    int10_call(&call);
}

// A far pointer stored offset word first.
FarPtr bytes_pointer(const uint8_t* bytes) {
    // For the bytes 34h 12h 00h A0h this gives segment A000h, offset 1234h.
    return far_pointer(static_cast<uint16_t>(bytes[2] | bytes[3] << 8),
                       static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

using PaletteCapture = CaptureTest;

// These modes must succeed with an all-zero palette whatever the adapter, and whether or not the
// mode number exists.
TEST_F(PaletteCapture, ModesWithoutHeaderPaletteGiveZerosWithoutAskingTheAdapter) {
    for (CardKind adapter : {CARD_VGA, CARD_EGA, CARD_CGA, CARD_HERCULES}) {
        for (int16_t mode : {int16_t{19}, HERCULES_MODE, int16_t{3}, int16_t{-1}}) {
            SCOPED_TRACE(testing::Message() << adapter_name(adapter) << " mode " << mode);
            power_on(adapter);
            // The fault acts as a detector: a count of 0 afterwards shows that no heap block was
            // asked for.
            fault_arm(FAULT_HEAP_ALLOC, 1); // no scratch buffer may be allocated
            EXPECT_EQ(captured(mode), COLOURS_NONE);
            EXPECT_EQ(fault_fired(FAULT_HEAP_ALLOC), 0);
        }
    }
}

// Modes 4-6: 0040:0066h, as the background and colour-set calls left it,
// goes where the display reads it back; nothing else is written or asked.
TEST_F(PaletteCapture, CgaModesRecordTheColourSelectTheBiosKeeps) {
    // A value of the BIOS's colour select byte and the two palette bytes that must come of it.
    struct Case {
        int16_t mode;
        uint8_t colour_select;
        uint8_t byte_0;
        uint8_t byte_3;
    };
    // The low four bits move to the top of byte 0, so 1Eh gives E0h. In modes 4 and 5 bit 5
    // becomes 20h and bit 4 becomes 40h in byte 3: 30h gives 60h, 21h gives 20h. Mode 6 leaves
    // byte 3 at zero.
    const Case cases[] = {
        {4, 0x30, 0x00, 0x60}, // the mode set's default: palette 1, bright
        {4, 0x21, 0x10, 0x20}, // blue background, palette 1
        {5, 0x1E, 0xE0, 0x40}, // yellow background, palette 0, bright
        {4, 0xCF, 0xF0, 0x00}, // bits 6 and 7 are no setting
        {6, 0x3F, 0xF0, 0x00}, // mode 6: only the colour counts
        {6, 0x24, 0x40, 0x00},
    };
    for (CardKind adapter : {CARD_CGA, CARD_EGA, CARD_VGA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << adapter_name(adapter) << " mode " << c.mode << " colour select " << int{c.colour_select});
            power_on_in_mode(adapter, c.mode);
            // Written straight to the BIOS data area after the mode set, which would otherwise put
            // its own default there. This also allows values such as CFh with the unused bits set.
            memory_write_byte(far_pointer(BDA_SEGMENT, 0x66), c.colour_select);
            fault_arm(FAULT_HEAP_ALLOC, 1);
            Bytes expected(PCX_HEADER_PALETTE_SIZE, 0);
            expected[0] = c.byte_0;
            expected[3] = c.byte_3;
            uint8_t palette[PCX_HEADER_PALETTE_SIZE];
            std::memset(palette, 0xAA, sizeof palette);
            EXPECT_EQ(capture_palette(palette, c.mode), 1);
            // All the bytes are compared, so that the ones besides 0 and 3 must have been
            // overwritten with zero.
            EXPECT_EQ(Bytes(palette, palette + sizeof palette), expected);
            EXPECT_EQ(fault_fired(FAULT_HEAP_ALLOC), 0);
        }
    }
}

// With no save area to read, the colours follow from the requested mode alone. The adapters are
// only powered on, and CGA and Hercules give the same answers as an EGA. Modes 17 and 18 have no
// defaults here and come out black.
TEST_F(PaletteCapture, DefaultRegistersOnAnAdapterThatIsNotAVga) {
    struct Case {
        int16_t mode;
        const Colours* colours;
    };
    const Case cases[] = {
        {13, &COLOURS_200_LINE_AS_RGBRGB},
        {14, &COLOURS_200_LINE_AS_RGBRGB},
        {15, &COLOURS_MONOCHROME},
        {16, &COLOURS_350_LINE},
        {17, &COLOURS_NONE},
        {18, &COLOURS_NONE},
    };
    for (CardKind adapter : {CARD_EGA, CARD_CGA, CARD_HERCULES}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << adapter_name(adapter) << " mode " << c.mode);
            power_on(adapter);
            EXPECT_EQ(captured(c.mode), *c.colours);
        }
    }
}

TEST_F(PaletteCapture, VgaDefaultsAreTheColoursOfTheModeSet) {
    // Mode 17 has one plane, and all the values but 0 show as white.
    const Colours mode_17 = {0x000000, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC,
                             0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC};
    // Through registers v AND 5, as the screen shows them; the DAC's greys.
    const Colours mode_15 = {0x000000, 0xA8A8A8, 0x000000, 0xA8A8A8, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC,
                             0x000000, 0xA8A8A8, 0x000000, 0xA8A8A8, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC, 0xFCFCFC};
    struct Case {
        int16_t mode;
        const Colours* colours;
    };
    // Modes 13 and 14 are compared with the screen in the round trips.
    const Case cases[] = {{15, &mode_15}, {16, &COLOURS_350_LINE}, {17, &mode_17}, {18, &COLOURS_350_LINE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        power_on_in_mode(CARD_VGA, c.mode);
        EXPECT_EQ(captured(c.mode), *c.colours);
    }
}

// On a VGA a palette register holds the number of a DAC entry, and the capture must follow it.
// Register 1 is pointed at entry 07h and must give that entry's grey, not the blue that entry 1
// holds after the mode set.
TEST_F(PaletteCapture, VgaConvertsTheDacEntriesTheRegistersSelect) {
    power_on_in_mode(CARD_VGA, 18);
    set_palette_register(0, 0x3F);
    set_palette_register(1, 0x07);
    set_palette_register(2, 0x14);
    set_palette_register(3, 0x00);
    const Colours colours = captured(18);
    EXPECT_EQ(colours[0], 0xFCFCFCu);
    EXPECT_EQ(colours[1], 0xA8A8A8u);
    EXPECT_EQ(colours[2], 0xA85400u);
    EXPECT_EQ(colours[3], 0x000000u);
}

// A round trip through apply_palette and back. The components lose their low two bits on the way,
// since the DAC stores six.
TEST_F(PaletteCapture, VgaRecordsTheColoursTheDisplayProgrammed) {
    for (int16_t mode : {int16_t{13}, int16_t{16}, int16_t{18}}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        power_on_in_mode(CARD_VGA, mode);
        const Bytes palette = level_palette();
        ASSERT_EQ(apply_palette(palette.data(), mode), 1);
        EXPECT_EQ(captured(mode), six_bit_values(palette));
    }
}

TEST_F(PaletteCapture, VgaNeverReadsASaveArea) {
    power_on_in_mode(CARD_VGA, 16);
    SaveAreaHook* hook = nullptr;
    ASSERT_EQ(install_save_area(&hook), 1);
    // Sixteen registers and the overscan. If the capture read these, all its colours would be
    // white instead of the defaults expected below.
    const Bytes junk(17, 0x3F);
    // The second pointer of the hook's table leads to the save area; far_host_view turns it into
    // an address the test can write through.
    auto* area = static_cast<uint8_t*>(far_host_view(bytes_pointer(hook->pointer_table[1]), 17));
    ASSERT_NE(area, nullptr);
    std::memcpy(area, junk.data(), junk.size());
    EXPECT_EQ(captured(16), COLOURS_350_LINE);
    // Puts the old BIOS pointer back and frees the far blocks, so neither hook nor area may be
    // used after this.
    remove_save_area(hook);
}

TEST_F(PaletteCapture, EgaWithSaveAreaRecordsTheTopTwoBitsOfWhatTheDisplayProgrammed) {
    for (int16_t mode : {int16_t{13}, int16_t{14}, int16_t{16}}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        power_on_in_mode(CARD_EGA, mode);
        SaveAreaHook* hook = nullptr;
        // Installed before the palette is programmed: an EGA's registers cannot be read back, so
        // the capture depends on what the BIOS recorded while the area was in place.
        ASSERT_EQ(install_save_area(&hook), 1);
        const Bytes palette = level_palette();
        ASSERT_EQ(apply_palette(palette.data(), mode), 1);
        // A component such as BFh comes back as A8h, for an EGA register has two bits for each
        // colour.
        EXPECT_EQ(captured(mode), two_bit_levels(palette));
        remove_save_area(hook);
    }
}

// Mode 15 on an EGA: the monochrome monitor's level of each register the
// display programmed (bits 3 and 4 of its code), entry v as value v shows.
TEST_F(PaletteCapture, EgaMonochromeRecordsTheLevelsTheMonitorShows) {
    power_on_in_mode(CARD_EGA, 15);
    SaveAreaHook* hook = nullptr;
    ASSERT_EQ(install_save_area(&hook), 1);
    Bytes palette(PCX_HEADER_PALETTE_SIZE, 0);
    // Values 1, 4 and 5: codes 08h (normal), 10h (dim), 18h (bright), from
    // colours that are not grey; values 2, 3, 6, 7 are never shown.
    const uint8_t programmed[4][3] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x40}, {0x00, 0x40, 0x00}, {0x20, 0x60, 0x70}};
    // The values that differ after AND 5, in the order of the rows of programmed.
    const int values[4] = {0, 1, 4, 5};
    for (int i = 0; i < 4; i++) {
        std::memcpy(palette.data() + 3 * values[i], programmed[i], 3);
    }
    // Six bytes are two triples, so values 2 and 3 turn white here, and 6 and 7 below. A capture
    // that took them at their own place would show FCFCFC instead of the colours of 0, 1, 4 and 5.
    std::memset(palette.data() + 3 * 2, 0xFF, 6);
    std::memset(palette.data() + 3 * 6, 0xFF, 6);
    ASSERT_EQ(apply_palette(palette.data(), 15), 1);
    // Entry 2 repeats 0, 3 repeats 1, 6 repeats 4 and 7 repeats 5.
    const Colours shown = {0x000000, 0xA8A8C0, 0x000000, 0xA8A8C0, 0x54543C, 0xFCFCFC, 0x54543C, 0xFCFCFC};
    Colours expected = shown;
    // Values 8 to 15 differ from 0 to 7 in bit 3, which AND 5 drops, so the second half is the
    // same again.
    expected.insert(expected.end(), shown.begin(), shown.end());
    EXPECT_EQ(captured(15), expected);
    remove_save_area(hook);
}

// The area is filled with the mode's defaults when it is installed, so a capture made before any
// palette call must match one made with no area.
TEST_F(PaletteCapture, EgaWithSaveAreaButNoPaletteProgrammedGivesTheModeDefaults) {
    struct Case {
        int16_t mode;
        const Colours* colours;
    };
    const Case cases[] = {{13, &COLOURS_200_LINE_AS_RGBRGB},
                          {14, &COLOURS_200_LINE_AS_RGBRGB},
                          {15, &COLOURS_MONOCHROME},
                          {16, &COLOURS_350_LINE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        power_on_in_mode(CARD_EGA, c.mode);
        SaveAreaHook* hook = nullptr;
        ASSERT_EQ(install_save_area(&hook), 1);
        EXPECT_EQ(captured(c.mode), *c.colours);
        remove_save_area(hook);
    }
}

// A failed capture returns 0 without having touched the caller's buffer, and not with half a
// palette in it.
TEST_F(PaletteCapture, ScratchBufferFailureLeavesThePaletteUntouched) {
    for (CardKind adapter : {CARD_VGA, CARD_EGA}) {
        SCOPED_TRACE(adapter_name(adapter));
        power_on_in_mode(adapter, 16);
        uint8_t palette[PCX_HEADER_PALETTE_SIZE];
        // The same pattern must still be there in all bytes after the failure.
        std::memset(palette, 0x5A, sizeof palette);
        fault_arm(FAULT_HEAP_ALLOC, 1);
        EXPECT_EQ(capture_palette(palette, 16), 0);
        EXPECT_EQ(fault_fired(FAULT_HEAP_ALLOC), 1);
        for (uint8_t byte : palette) {
            ASSERT_EQ(byte, 0x5A);
        }
    }
}

// The save pointer table at 0040:00A8h and its 28 bytes.
Bytes table_bytes(FarPtr table) {
    // far_copy works on far pointers, so the host buffer is wrapped in one. The table's 28 bytes
    // are seven pointers of four bytes.
    Bytes bytes(SAVE_POINTER_TABLE_SIZE);
    far_copy(host_pointer(bytes.data()), table, SAVE_POINTER_TABLE_SIZE);
    return bytes;
}

using SaveArea = CaptureTest;

TEST_F(SaveArea, InstallAndRemoveRoundTrip) {
    for (CardKind adapter : {CARD_EGA, CARD_VGA}) {
        SCOPED_TRACE(adapter_name(adapter));
        power_on_in_mode(adapter, 16);
        // The pointer and the table behind it are kept as bytes before the install, to be compared
        // once the hook is gone.
        const Bytes pointer_before = save_pointer_bytes();
        const FarPtr table = read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
        ASSERT_FALSE(far_is_null(table));
        const Bytes original = table_bytes(table);

        SaveAreaHook* hook = reinterpret_cast<SaveAreaHook*>(&heap_before); // overwritten first
        ASSERT_EQ(install_save_area(&hook), 1);
        ASSERT_NE(hook, nullptr);
        // Two far blocks: the hook, which contains the copied table, and the save area.
        EXPECT_EQ(far_blocks_in_use(), far_before + 2);

        // 0040:00A8h now leads to the hook's pointer table, in far memory.
        const FarPtr installed = read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER));
        // The BIOS pointer leads to the start of the hook itself, so the table copy must stay its
        // first member.
        EXPECT_EQ(far_host_view(installed, sizeof(SaveAreaHook)), static_cast<void*>(hook));
        // The hook carries the old pointer with it, which is what removal needs to put back.
        EXPECT_EQ(Bytes(hook->previous_table, hook->previous_table + 4), pointer_before);
        const Bytes copy = table_bytes(installed);
        for (int i = 0; i < SAVE_POINTER_TABLE_SIZE; i++) {
            // Bytes 4 to 7 are the second pointer, the one to the save area, and are meant to
            // differ. The rest must be copied unchanged, or the BIOS would lose the other tables
            // it finds through them.
            if (i < 4 || i >= 8) {
                EXPECT_EQ(copy[i], original[i]) << "table byte " << i;
            }
        }
        const FarPtr area = bytes_pointer(copy.data() + 4);
        ASSERT_FALSE(far_is_null(area));
        // Compared as linear addresses, because different segment and offset pairs can name the
        // same byte.
        EXPECT_NE(far_linear(area), far_linear(bytes_pointer(original.data() + 4)));
        // The area holds the registers the mode set left, overscan 0.
        const auto* saved = static_cast<const uint8_t*>(far_host_view(area, SAVE_AREA_SIZE));
        ASSERT_NE(saved, nullptr);
        const Bytes defaults_16 = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                   0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
        EXPECT_EQ(Bytes(saved, saved + 17), defaults_16);

        remove_save_area(hook);
        EXPECT_EQ(save_pointer_bytes(), pointer_before);
        // The original table is compared too: the install works on a copy and must not write into
        // the BIOS's own.
        EXPECT_EQ(table_bytes(table), original);
        EXPECT_EQ(far_blocks_in_use(), far_before);
    }
}

TEST_F(SaveArea, TheBiosSavesIntoTheInstalledArea) {
    power_on_in_mode(CARD_EGA, 16);
    SaveAreaHook* hook = nullptr;
    ASSERT_EQ(install_save_area(&hook), 1);
    // Made through the BIOS while the hook is in place, so the value must turn up at index 5 of
    // the area.
    set_palette_register(5, 0x2A);
    const auto* saved = static_cast<const uint8_t*>(far_host_view(bytes_pointer(hook->pointer_table[1]), 17));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved[5], 0x2A);
    EXPECT_EQ(captured(16)[5], 0x54A854u); // 2Ah: weak red, strong green, weak blue
    remove_save_area(hook);
    // Once removed, the BIOS records nothing and the defaults come back.
    set_palette_register(5, 0x3F);
    // Register 5 was changed again after the removal, yet the capture gives the mode's default for
    // it, since nothing recorded the change.
    EXPECT_EQ(captured(16), COLOURS_350_LINE);
}

// The area cannot start from the adapter's registers, which an EGA does not let be read, so it
// must get the defaults that belong to the mode currently set.
TEST_F(SaveArea, AreaInitialisedWithTheDefaultsOfTheCurrentMode) {
    struct Case {
        int16_t mode;
        Bytes registers;
    };
    // Sixteen registers and a zero overscan. Mode 15 differs from its neighbours in using 00h, 08h
    // and 18h, and mode 4 has no defaults in this sense and gets zeros.
    const Case cases[] = {
        {13, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0}},
        {14, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0}},
        {15, {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0}},
        {16, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0}},
        {4, Bytes(17, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        power_on_in_mode(CARD_EGA, c.mode);
        SaveAreaHook* hook = nullptr;
        ASSERT_EQ(install_save_area(&hook), 1);
        const auto* saved = static_cast<const uint8_t*>(far_host_view(bytes_pointer(hook->pointer_table[1]), 17));
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(Bytes(saved, saved + 17), c.registers);
        remove_save_area(hook);
    }
}

// Either far allocation may fail. When the second does, the first block already exists and must be
// released again.
TEST_F(SaveArea, EachAllocationFailingLeavesNothingChanged) {
    for (long long n : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "far allocation " << n);
        power_on_in_mode(CARD_EGA, 16);
        const Bytes pointer_before = save_pointer_bytes();
        // Starts as a non-null pointer, so that the null expected below must have been stored by
        // the failing call.
        SaveAreaHook* hook = reinterpret_cast<SaveAreaHook*>(&heap_before);
        fault_arm(FAULT_FAR_ALLOC, n);
        EXPECT_EQ(install_save_area(&hook), 0);
        EXPECT_EQ(fault_fired(FAULT_FAR_ALLOC), 1);
        EXPECT_EQ(hook, nullptr);
        // The BIOS pointer must still be the old one; otherwise the BIOS would be left following a
        // pointer to a freed block.
        EXPECT_EQ(save_pointer_bytes(), pointer_before);
        EXPECT_EQ(far_blocks_in_use(), far_before);
    }
}

// With no table to copy, the hook's table is empty but for the save area, so the BIOS finds no
// stray pointers in it.
TEST_F(SaveArea, WithoutATableTheCopyNamesOnlyTheArea) {
    for (CardKind adapter : {CARD_CGA, CARD_HERCULES}) {
        SCOPED_TRACE(adapter_name(adapter));
        power_on(adapter);
        const Bytes pointer_before = save_pointer_bytes();
        // The skip ends the whole test, including an adapter still to come in the loop.
        if (!far_is_null(read_far_pointer(far_pointer(BDA_SEGMENT, BDA_SAVE_POINTER)))) {
            GTEST_SKIP() << "this BIOS has a save pointer table";
        }
        SaveAreaHook* hook = nullptr;
        ASSERT_EQ(install_save_area(&hook), 1);
        for (int pointer = 0; pointer < 7; pointer++) {
            // Pointer 1 is the save area, the one entry that must be set.
            if (pointer != 1) {
                EXPECT_TRUE(far_is_null(bytes_pointer(hook->pointer_table[pointer]))) << "pointer " << pointer;
            }
        }
        // Without an area, mode 16 gives the default colours on these adapters, so black here
        // shows that the installed area was read.
        EXPECT_EQ(captured(16), COLOURS_NONE) << "the area holds the zeros of a text mode";
        remove_save_area(hook);
        EXPECT_EQ(save_pointer_bytes(), pointer_before);
    }
}

} // namespace
