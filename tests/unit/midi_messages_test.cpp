// The MIDI encoders, byte for byte.
#include "midi_messages.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MidiMessages, ChannelVoiceMessages) {
    struct Case {
        MidiBytes bytes, expected;
    };
    const Case cases[] = {
        {noteOn(0, 60, 100), {0x90, 0x3C, 0x64}},
        {noteOn(1, 69, 100), {0x91, 0x45, 0x64}},
        {noteOn(15, 127, 1), {0x9F, 0x7F, 0x01}},
        {noteOff(1, 69), {0x81, 0x45, 0x40}},
        {noteOff(15, 0), {0x8F, 0x00, 0x40}},
        {allNotesOff(0), {0xB0, 0x7B, 0x00}},
        {allNotesOff(9), {0xB9, 0x7B, 0x00}},
        {controlChange(3, 7, 127), {0xB3, 0x07, 0x7F}},
        {pitchBend(0, 8192), {0xE0, 0x00, 0x40}},
        {pitchBend(1, 8533), {0xE1, 0x55, 0x42}},
        {pitchBend(15, 0), {0xEF, 0x00, 0x00}},
        {pitchBend(2, 16383), {0xE2, 0x7F, 0x7F}},
        {pitchBend(2, 20000), {0xE2, 0x7F, 0x7F}},
        {pitchBend(2, -5), {0xE2, 0x00, 0x00}},
        // Out-of-range numbers are masked, never spill into the status nibble.
        {noteOn(17, 200, 300), {0x91, 0x48, 0x2C}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected);
}

TEST(MidiMessages, BendValueForCentsAndRange) {
    struct Case {
        double cents;
        int range;
        int expected;
    };
    const Case cases[] = {
        {0, 2, 8192},       {-100, 2, 4096},  {100, 2, 12288},    {200, 2, 16383},
        {-200, 2, 0},       {-50, 1, 4096},   {50, 12, 8533},     {-50, 12, 7851},
        {1200, 12, 16383},  {-1200, 12, 0},   {-5000, 2, 0},      {25, 0, 10240},
        {0.07, 12, 8192},   {0.08, 12, 8193}, {49.99, 12, 8533},  {550, 12, 11947},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bendValue(c.cents, c.range), c.expected) << c.cents << " cents, range " << c.range;
}

TEST(MidiMessages, RegisteredParametersEndWithTheNullRpn) {
    struct Case {
        MidiBytes bytes, expected;
    };
    const Case cases[] = {
        {bendRangeRpn(1, 12),
         {0xB1, 0x65, 0x00, 0xB1, 0x64, 0x00, 0xB1, 0x06, 0x0C, 0xB1, 0x26, 0x00, 0xB1, 0x65, 0x7F, 0xB1, 0x64, 0x7F}},
        {bendRangeRpn(15, 2),
         {0xBF, 0x65, 0x00, 0xBF, 0x64, 0x00, 0xBF, 0x06, 0x02, 0xBF, 0x26, 0x00, 0xBF, 0x65, 0x7F, 0xBF, 0x64, 0x7F}},
        {tuningProgramRpn(0, 0), {0xB0, 0x65, 0x00, 0xB0, 0x64, 0x03, 0xB0, 0x06, 0x00, 0xB0, 0x65, 0x7F, 0xB0, 0x64, 0x7F}},
        {tuningProgramRpn(4, 5), {0xB4, 0x65, 0x00, 0xB4, 0x64, 0x03, 0xB4, 0x06, 0x05, 0xB4, 0x65, 0x7F, 0xB4, 0x64, 0x7F}},
        {mpeLowerZone(15), {0xB0, 0x65, 0x00, 0xB0, 0x64, 0x06, 0xB0, 0x06, 0x0F, 0xB0, 0x65, 0x7F, 0xB0, 0x64, 0x7F}},
        {mpeLowerZone(0), {0xB0, 0x65, 0x00, 0xB0, 0x64, 0x06, 0xB0, 0x06, 0x00, 0xB0, 0x65, 0x7F, 0xB0, 0x64, 0x7F}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected);
}

TEST(MidiMessages, FractionalNoteNumbers) {
    struct Case {
        double hz, note;
    };
    const Case cases[] = {
        {440, 69}, {880, 81}, {220, 57}, {261.6255653005986, 60}, {8.175798915643707, 0},
        {440 * std::pow(2.0, 1 / 24.0), 69.5}, {12543.853951415975, 127},
    };
    for (const Case& c : cases) EXPECT_NEAR(fractionalNote(c.hz), c.note, 1e-9) << c.hz;
    EXPECT_TRUE(std::isinf(fractionalNote(0)));
    EXPECT_TRUE(std::isinf(fractionalNote(-3)));
}

TEST(MidiMessages, TuningStandardFrequencyWord) {
    struct Case {
        double note;
        int semitone, fraction;
    };
    const Case cases[] = {
        {63.5, 0x3F, 8192},           // 50 cents below E4
        {69, 0x45, 0},                // A4
        {60 + 1 / 16384.0, 0x3C, 1},  // one step above C4
        {60 + 16383 / 16384.0, 0x3C, 16383},
        {60.99999999, 0x3D, 0},       // rounds up into the next semitone
        {0, 0, 0},
        {-3, 0, 0},                   // below the lowest note
        {127.99999, 0x7F, 16382},     // 7F 7F 7F would mean "no change"
        {200, 0x7F, 16382},
    };
    for (const Case& c : cases) {
        const MtsFrequency f = mtsFrequency(c.note);
        EXPECT_EQ(f.semitone, c.semitone) << c.note;
        EXPECT_EQ(f.fraction, c.fraction) << c.note;
    }
}

TEST(MidiMessages, TuningStandardResolutionAcrossTheRange) {
    // Every note the encoding can hold comes back within half a step, 0.003 cent.
    for (double note = 0; note < 127.99; note += 0.0137) {
        const double back = mtsNote(mtsFrequency(note));
        ASSERT_NEAR(back, note, 0.5 / 16384 + 1e-12) << note;
    }
}

TEST(MidiMessages, RealTimeSingleNoteTuningChange) {
    // Key E4 sounding 50 cents lower, D#4 + 8192/16384.
    EXPECT_EQ(mtsNoteTuning(0, 0x40, mtsFrequency(63.5)),
              (MidiBytes{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x40, 0x3F, 0x40, 0x00, 0xF7}));
    EXPECT_EQ(mtsNoteTuning(3, 0x45, mtsFrequency(69 + 1 / 16384.0)),
              (MidiBytes{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x03, 0x01, 0x45, 0x45, 0x00, 0x01, 0xF7}));
    EXPECT_EQ(mtsNoteTuning(0, 127, MtsFrequency{0x7F, 16382}),
              (MidiBytes{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x7F, 0x7F, 0x7F, 0x7E, 0xF7}));
}

TEST(MidiMessages, MessageLengths) {
    struct Case {
        MidiBytes bytes;
        std::size_t length;
    };
    const Case cases[] = {
        {{0x90, 0x45, 0x64, 0x80}, 3},
        {{0xC0, 0x05}, 2},
        {{0xD3, 0x05, 0x01}, 2},
        {{0xE1, 0x00, 0x40}, 3},
        {{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x40, 0x3F, 0x40, 0x00, 0xF7, 0x90}, 12},
        {{0xF0, 0x7F, 0x7F}, 0},          // cut short
        {{0xF0, 0x7F, 0x90, 0x45, 0xF7}, 0}, // a status inside
        {{0x45, 0x64}, 0},                // running status is not read
        {{0x90, 0x45}, 0},
        {{0x90, 0x45, 0x90}, 0},
        {{0xF8, 0x90}, 1},
        {{0xF2, 0x01, 0x02}, 3},
        {{0xF1, 0x01}, 2},
        {{}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(messageLength(c.bytes.data(), c.bytes.size()), c.length);
}
