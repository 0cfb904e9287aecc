// MIDI messages as bytes: channel voice messages, the registered parameters
// the outputs set, and the MIDI Tuning Standard's real-time single-note
// tuning change (sent) and scale/octave tuning (received). Pure functions, no port.
//
// Channels are indices 0..15 (MIDI channels 1..16); out-of-range channels,
// notes and data bytes are masked to their bit width, never rejected.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using MidiBytes = std::vector<std::uint8_t>;

// The centre of the 14-bit pitch-bend range: no bend.
constexpr int bend_centre = 8192;

MidiBytes noteOn(int channel, int note, int velocity);
// Note-off with release velocity 64.
MidiBytes noteOff(int channel, int note);
MidiBytes controlChange(int channel, int controller, int value);
// All Notes Off (controller 123) on one channel.
MidiBytes allNotesOff(int channel);
// Pitch bend `En lsb msb`; the value is clamped to 0..16383.
MidiBytes pitchBend(int channel, int value);

// The 14-bit bend value that moves a note by `cents` when the bend range is
// `rangeSemitones`: 8192 + round(cents / (100 * range) * 8192), clamped to
// 0..16383. A range below 1 is taken as 1.
int bendValue(double cents, int rangeSemitones);

// Registered parameter sequences. Each ends with the null RPN (101 = 127,
// 100 = 127), so later data entry changes nothing.
// RPN 0, pitch-bend sensitivity: whole semitones, cents byte 0.
MidiBytes bendRangeRpn(int channel, int semitones);
// RPN 3, tuning program select.
MidiBytes tuningProgramRpn(int channel, int program);
// The MPE Configuration Message (RPN 6 on the manager channel 1) for a lower
// zone of `memberChannels` channels (0 turns the zone off).
MidiBytes mpeLowerZone(int memberChannels);

// A note number with a fraction: 69 is A4 (440 Hz), 69.5 a quarter tone above.
// Returns -inf for frequencies <= 0.
double fractionalNote(double hz);

// The note nearest a fractional note number, 0..127 (0 for one that is not
// finite). Halfway between two, a quarter tone in equal temperament, the
// lower, whatever the last bit of its fraction.
int nearestNote(double pitch);

// A frequency as the Tuning Standard encodes it: an equal-tempered semitone
// and a 14-bit fraction above it, in steps of 100/16384 cent.
struct MtsFrequency {
    std::uint8_t semitone = 0;   // 0..127
    std::uint16_t fraction = 0;  // 0..16383
};

// The nearest encodable frequency to a fractional note number. Notes below 0
// give 0 + 0; notes at or above the top give 127 + 16382, since 7F 7F 7F
// means "no change".
MtsFrequency mtsFrequency(double note);

// The fractional note number an encoded frequency stands for.
double mtsNote(MtsFrequency frequency);

// Real-time single-note tuning change of one key, to all devices:
// F0 7F 7F 08 02 program 01 key semitone fraction-msb fraction-lsb F7.
MidiBytes mtsNoteTuning(int program, int key, MtsFrequency frequency);

// The length of the complete message at the start of `bytes` (status byte
// first, no running status; system exclusive up to and with its F7), or 0
// when it starts with a data byte or is cut short.
std::size_t messageLength(const std::uint8_t* bytes, std::size_t size);

// A Scale/Octave Tuning message of the Tuning Standard: an offset for each
// pitch class, the same in every octave.
struct ScaleTune {
    bool realTime = false;  // F0 7F: sounding notes follow at once; F0 7E: from the next note
    int channelMask = 0;    // the channels it is for: bit 0 = channel 1 ... bit 15 = channel 16
    std::array<double, 12> cents{};  // added to C, C#, D, ... B
};

// Decodes one whole system exclusive message, F0 to F7, of either form:
//   F0 7E|7F dd 08 08 ff gg hh ss*12 F7         1 byte a class: ss - 64 cents (-64..+63)
//   F0 7E|7F dd 08 09 ff gg hh (ss tt)*12 F7    2 bytes: (ss*128 + tt - 8192) * 100 / 8192 cents
// where ff gg hh are the channel mask (ff bits 0-1 channels 15-16, gg bits 0-6
// channels 8-14, hh bits 0-6 channels 1-7) and dd any device id. Anything
// else (another message, a wrong length, a byte of 80 or above inside) gives nullopt.
std::optional<ScaleTune> decodeScaleOctaveTuning(const std::uint8_t* bytes, std::size_t size);
