/*
 * Turns notes, controllers, bends and tunings into MIDI bytes, and reads message lengths and scale
 * tunings back out of bytes. The builders pass their variable values through status() and data(),
 * which mask them, so that no data byte can look like a status byte. Pitches are fractional note
 * numbers, which nearestNote() and mtsFrequency() turn into what a message can carry. No state is
 * kept between calls.
 */
#include "midi/midi_messages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::uint8_t status(int kind, int channel) {
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}

// Wraps rather than clamps: 128 becomes 0. For a wider number the caller shifts the high part down
// first.
std::uint8_t data(int value) { return static_cast<std::uint8_t>(value & 0x7F); }

// Selects a registered parameter and sets its coarse value (and fine, if
// given), then deselects it with the null RPN.
MidiBytes rpn(int channel, int parameter, int coarse, int fine = -1) {
    MidiBytes bytes;
    bytes.reserve(18);
    auto control = [&](int number, int value) {
        bytes.push_back(status(0xB0, channel));
        bytes.push_back(data(number));
        bytes.push_back(data(value));
    };
    control(101, parameter >> 7);
    control(100, parameter);
    control(6, coarse);
    if (fine >= 0) control(38, fine);
    control(101, 127);
    control(100, 127);
    return bytes;
}

}  // namespace

MidiBytes noteOn(int channel, int note, int velocity) {
    return {status(0x90, channel), data(note), data(velocity)};
}

MidiBytes noteOff(int channel, int note) { return {status(0x80, channel), data(note), 64}; }

MidiBytes controlChange(int channel, int controller, int value) {
    return {status(0xB0, channel), data(controller), data(value)};
}

MidiBytes allNotesOff(int channel) { return controlChange(channel, 123, 0); }

MidiBytes pitchBend(int channel, int value) {
    const int clamped = std::clamp(value, 0, 16383);
    return {status(0xE0, channel), data(clamped), data(clamped >> 7)};
}

int bendValue(double cents, int rangeSemitones) {
    const int range = std::max(rangeSemitones, 1);
    // 100 cents in a range of 2 semitones is half of bend_centre above the centre.
    const long steps = std::lround(cents / (100.0 * range) * bend_centre);
    return static_cast<int>(std::clamp(bend_centre + steps, 0L, 16383L));
}

MidiBytes bendRangeRpn(int channel, int semitones) { return rpn(channel, 0, semitones, 0); }

MidiBytes tuningProgramRpn(int channel, int program) { return rpn(channel, 3, program); }

MidiBytes mpeLowerZone(int memberChannels) { return rpn(0, 6, memberChannels); }

double fractionalNote(double hz) {
    // The negated test catches NaN too. Minus infinity then becomes note 0 in nearestNote() and
    // the default value in mtsFrequency().
    if (!(hz > 0)) return -std::numeric_limits<double>::infinity();
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

int nearestNote(double pitch) {
    if (!std::isfinite(pitch)) return 0;
    // The small offset sends a pitch midway between two notes to the lower one: 60.5 gives 60,
    // 60.51 gives 61.
    return static_cast<int>(std::clamp(std::floor(pitch + 0.5 - 1e-6), 0.0, 127.0));
}

MtsFrequency mtsFrequency(double note) {
    if (!(note > 0)) return {};
    // Rounded before the split so that a fraction near one carries over: 60.99999 gives semitone
    // 61, fraction 0.
    const long steps = std::lround(note * 16384.0);
    // One step below 7F 7F 7F, which the Tuning Standard keeps for "no change".
    const long top = 127L * 16384 + 16382;
    const long clamped = std::min(steps, top);
    return {static_cast<std::uint8_t>(clamped / 16384), static_cast<std::uint16_t>(clamped % 16384)};
}

double mtsNote(MtsFrequency frequency) { return frequency.semitone + frequency.fraction / 16384.0; }

MidiBytes mtsNoteTuning(int program, int key, MtsFrequency frequency) {
    return {0xF0, 0x7F, 0x7F, 0x08, 0x02, data(program), 0x01, data(key), data(frequency.semitone),
            data(frequency.fraction >> 7), data(frequency.fraction), 0xF7};
}

std::size_t messageLength(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || bytes[0] < 0x80) return 0;
    std::size_t length = 1;
    const std::uint8_t status = bytes[0];
    if (status == 0xF0) {
        for (std::size_t i = 1; i < size; ++i) {
            // Tested first, since F7 has its top bit set as well.
            if (bytes[i] == 0xF7) return i + 1;
            if (bytes[i] >= 0x80) return 0;  // another status inside: broken
        }
        return 0;
    }
    if (status < 0xF0) length = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
    else if (status == 0xF1 || status == 0xF3) length = 2;
    else if (status == 0xF2) length = 3;
    if (length > size) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if (bytes[i] >= 0x80) return 0;
    return length;
}

std::optional<ScaleTune> decodeScaleOctaveTuning(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t header = 8;  // F0 7E|7F dd 08 08|09 ff gg hh
    // The size test comes first, so that the header bytes read below exist.
    if (size < header + 1 || bytes[0] != 0xF0 || bytes[size - 1] != 0xF7) return std::nullopt;
    if ((bytes[1] != 0x7E && bytes[1] != 0x7F) || bytes[3] != 0x08) return std::nullopt;
    const bool twoBytes = bytes[4] == 0x09;
    if (bytes[4] != 0x08 && !twoBytes) return std::nullopt;
    const std::size_t perClass = twoBytes ? 2 : 1;
    // 21 bytes in all for the one-byte form, 33 for the two-byte form.
    if (size != header + 12 * perClass + 1) return std::nullopt;
    for (std::size_t i = 1; i < size - 1; ++i)
        if (bytes[i] >= 0x80) return std::nullopt;

    ScaleTune tune;
    tune.realTime = bytes[1] == 0x7F;
    // Bit 0 is the first channel and bit 15 the sixteenth.
    tune.channelMask = (bytes[5] & 0x03) << 14 | (bytes[6] & 0x7F) << 7 | (bytes[7] & 0x7F);
    for (std::size_t pitchClass = 0; pitchClass < 12; ++pitchClass) {
        const std::uint8_t* value = bytes + header + pitchClass * perClass;
        // In two bytes, 40 00 is 0 cents and 00 00 is -100. In one byte, a step is a cent: 64 is 0
        // and 0 is -64.
        tune.cents[pitchClass] = twoBytes ? (value[0] * 128 + value[1] - 8192) * 100.0 / 8192 : value[0] - 64.0;
    }
    return tune;
}
