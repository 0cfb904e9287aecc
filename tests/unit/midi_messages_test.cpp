// The MIDI encoders, byte for byte.
#include "midi/midi_messages.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

// Checks the MIDI encoders and decoders against fixed bytes and numbers, mostly as tables of cases
// run through one loop. Channel messages, registered parameters and tuning changes are compared
// whole, so a wrong status, a wrong data byte or a wrong order fails. Pitch goes from hertz to a
// fractional note number, then to a nearest key or a tuning word, and these steps are tested one
// by one. The last tests go the other way: they measure messages in raw bytes and decode
// Scale/Octave messages built by two small helpers.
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
    // The value is 8192 + cents / (100 * range) * 8192, rounded to nearest and held within
    // 0..16383. For 50 cents at range 12 that is 8192 + 341.33, so 8533. A full upward bend would
    // be 16384 and stops at 16383. Range 0 counts as one semitone: 25 cents gives 8192 + 2048. The
    // 0.07 and 0.08 cent cases lie either side of half a step.
    const Case cases[] = {
        {0, 2, 8192},       {-100, 2, 4096},  {100, 2, 12288},    {200, 2, 16383},
        {-200, 2, 0},       {-50, 1, 4096},   {50, 12, 8533},     {-50, 12, 7851},
        {1200, 12, 16383},  {-1200, 12, 0},   {-5000, 2, 0},      {25, 0, 10240},
        {0.07, 12, 8192},   {0.08, 12, 8193}, {49.99, 12, 8533},  {550, 12, 11947},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bendValue(c.cents, c.range), c.expected) << c.cents << " cents, range " << c.range;
}

// Controllers 101 and 100 select the parameter, controller 6 enters its value, and 127/127
// deselects it. Without that last pair, a later data entry on the channel would still change the
// parameter. The bend range also sends controller 38, with zero cents.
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
    // The expected values follow 69 + 12 * log2(hz / 440): 880 Hz gives 81, and a factor of
    // 2^(1/24) adds half a semitone.
    const Case cases[] = {
        {440, 69}, {880, 81}, {220, 57}, {261.6255653005986, 60}, {8.175798915643707, 0},
        {440 * std::pow(2.0, 1 / 24.0), 69.5}, {12543.853951415975, 127},
    };
    for (const Case& c : cases) EXPECT_NEAR(fractionalNote(c.hz), c.note, 1e-9) << c.hz;
    // Zero and negative frequencies have no finite logarithm. The result must be infinite and not
    // NaN; nearestNote is given fractionalNote(0) below and must clamp it to key 0.
    EXPECT_TRUE(std::isinf(fractionalNote(0)));
    EXPECT_TRUE(std::isinf(fractionalNote(-3)));
}

// A quarter tone sits on the key below it, whether its frequency comes out a
// hair above halfway or a hair below (exact tuning, or the tone table's cut).
TEST(MidiMessages, NearestNoteTheLowerWhenHalfway) {
    struct Case {
        double pitch;
        int note;
    };
    // Halfway has a small margin: 69.5 + 1e-9 still gives 69, while 69.51 gives 70. Results are
    // clamped to 0..127. The 479.82 Hz case lies about 0.0001 semitone under 70.5 and gives 70.
    const Case cases[] = {
        {69, 69},   {69.49, 69},     {69.5, 69},   {69.5 + 1e-9, 69},        {69.5 - 1e-9, 69},
        {69.51, 70}, {68.6, 69},     {-3, 0},      {127.4, 127},             {200, 127},
        {fractionalNote(440 * std::pow(2.0, 1 / 24.0)), 69}, {fractionalNote(479.82), 70},
        {fractionalNote(0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestNote(c.pitch), c.note) << c.pitch;
}

TEST(MidiMessages, TuningStandardFrequencyWord) {
    struct Case {
        double note;
        int semitone, fraction;
    };
    // The fraction counts 1/16384 semitones and is rounded, so 60.99999999 comes to 16384 and must
    // carry into semitone 61 with fraction 0. At semitone 127 there is nothing to carry into, so
    // the result stops at 16382.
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
        // The loop ends before the capped top of the range, where the half-step bound would not
        // hold. ASSERT stops at the first bad note instead of reporting thousands.
        ASSERT_NEAR(back, note, 0.5 / 16384 + 1e-12) << note;
    }
}

// The key and the semitone it sounds at are separate bytes, and the 14-bit fraction follows with
// its high seven bits first: 8192 becomes 40 00, and 16382 becomes 7F 7E.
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
    // Only the first message is measured, so the 0x80 after the first note-on does not count. Zero
    // means that no complete message starts here; a caller walking a buffer must stop on it, since
    // it cannot advance.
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

namespace {

using Bytes = std::vector<std::uint8_t>;

// A Scale/Octave Tuning message: header, then the per-class bytes, then F7.
Bytes scaleOctave(std::uint8_t realTime, std::uint8_t device, std::uint8_t form, Bytes mask, const Bytes& classes) {
    // With its 3 mask bytes the message is 21 bytes long in the 1-byte form and 33 in the 2-byte
    // form.
    Bytes bytes = {0xF0, realTime, device, 0x08, form};
    bytes.insert(bytes.end(), mask.begin(), mask.end());
    bytes.insert(bytes.end(), classes.begin(), classes.end());
    bytes.push_back(0xF7);
    return bytes;
}

Bytes repeated(const Bytes& unit, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

}  // namespace

TEST(MidiMessages, ScaleOctaveTuningBothForms) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool realTime;
        int channelMask;
        std::array<double, 12> cents;
    };
    const double step = 100.0 / 8192;  // the 2-byte form's resolution
    // The mask bytes join as b0 << 14 | b1 << 7 | b2, with channel 1 in bit 0, so 02 01 40 gives
    // 0x8000 | 0x0080 | 0x0040. A 1-byte tuning is the value minus 64 in cents: 0x32 gives -14. A
    // 2-byte tuning is the 14-bit value minus 8192, in steps: 46 66 is 9062, so 870 steps.
    const Case cases[] = {
        {"1-byte, non-real-time, all channels, the ends and the centre", 
         scaleOctave(0x7E, 0x7F, 0x08, {0x03, 0x7F, 0x7F},
                     {0x00, 0x40, 0x7F, 0x3F, 0x41, 0x40, 0x40, 0x40, 0x40, 0x40, 0x32, 0x40}),
         false, 0xFFFF, {-64, 0, 63, -1, 1, 0, 0, 0, 0, 0, -14, 0}},
        {"1-byte, real-time, device 0, channel 1 alone",
         scaleOctave(0x7F, 0x00, 0x08, {0x00, 0x00, 0x01}, repeated({0x4A}, 12)), true, 0x0001,
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {"2-byte, real-time, channels 16, 8 and 7",
         scaleOctave(0x7F, 0x10, 0x09, {0x02, 0x01, 0x40},
                     {0x00, 0x00, 0x40, 0x00, 0x7F, 0x7F, 0x20, 0x00, 0x60, 0x00, 0x40, 0x01,
                      0x3F, 0x7F, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x40, 0x00, 0x46, 0x66}),
         true, 0x8000 | 0x0080 | 0x0040,
         {-100, 0, 100 - step, -50, 50, step, -step, 0, 0, 0, 0, 870 * step}},
        {"2-byte, non-real-time, channel 15", scaleOctave(0x7E, 0x7F, 0x09, {0x01, 0x00, 0x00}, repeated({0x40, 0x00}, 12)),
         false, 0x4000, {}},
    };
    for (const Case& c : cases) {
        const auto tune = decodeScaleOctaveTuning(c.bytes.data(), c.bytes.size());
        // The test must stop here on failure, because reading an empty optional is undefined.
        ASSERT_TRUE(tune.has_value()) << c.what;
        EXPECT_EQ(tune->realTime, c.realTime) << c.what;
        EXPECT_EQ(tune->channelMask, c.channelMask) << c.what;
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(tune->cents[i], c.cents[i], 1e-9) << c.what << ", class " << i;
    }
}

TEST(MidiMessages, ScaleOctaveTuningRefusesOtherBytes) {
    // Both bases are well formed, so a refusal below comes from the change made to them.
    const Bytes one = scaleOctave(0x7E, 0x7F, 0x08, {0x03, 0x7F, 0x7F}, repeated({0x40}, 12));
    const Bytes two = scaleOctave(0x7F, 0x7F, 0x09, {0x03, 0x7F, 0x7F}, repeated({0x40, 0x00}, 12));
    // The bytes are taken by value, so the bases stay intact from case to case.
    auto with = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    auto without = [](Bytes bytes, std::size_t at) {
        bytes.erase(bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Offsets in the message: 0 is F0, 1 the universal id, 3 and 4 the sub-ids, 5 to 7 the mask,
    // and the class data starts at 8. Swapping the form byte alone leaves a length that does not
    // fit: 33 bytes where the 1-byte form needs 21.
    const Case cases[] = {
        {"empty", {}},
        {"a class short", without(one, 10)},
        {"a class more", [&] { Bytes b = one; b.insert(b.begin() + 10, 0x40); return b; }()},
        {"the 1-byte form with 2-byte data", with(two, 4, 0x08)},
        {"the 2-byte form with 1-byte data", with(one, 4, 0x09)},
        {"no F7", without(one, one.size() - 1)},
        {"no F0", with(one, 0, 0x7E)},
        {"a data byte of 80", with(one, 12, 0x80)},
        {"a status byte in the mask", with(two, 6, 0x90)},
        {"manufacturer id, not universal", with(one, 1, 0x43)},
        {"non-commercial id 7D", with(one, 1, 0x7D)},
        {"sub-id 1 not tuning (09)", with(one, 3, 0x09)},
        {"single-note tuning change (08 02)", with(one, 4, 0x02)},
        {"scale/octave dump (08 06)", with(one, 4, 0x06)},
    };
    for (const Case& c : cases) EXPECT_FALSE(decodeScaleOctaveTuning(c.bytes.data(), c.bytes.size())) << c.what;
}
