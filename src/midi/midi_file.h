// Standard MIDI Files as bytes: the header, the tempo track, and the events
// of a track with their delta times. Pure functions, no file.
//
// Files are written as type 1 with a division of 1000 ticks a quarter note
// at 60 beats a minute: one tick is one millisecond.
#pragma once

#include "midi/midi_messages.h"

#include <cstdint>
#include <string>

// Ticks a quarter note, and microseconds a quarter note (60 bpm).
constexpr int midi_file_division = 1000;
constexpr std::uint32_t midi_file_tempo = 1000000;

// A number as a variable-length quantity: 7 bits a byte, most significant
// first, the top bit set on every byte but the last. Values above
// 0x0FFFFFFF (the format's largest) are clamped to it.
MidiBytes variableLength(std::uint32_t value);

// The header chunk "MThd" of a type 1 file of `tracks` tracks.
MidiBytes fileHeader(int tracks);

// A whole track chunk with the tempo (60 bpm), a 4/4 time signature and the
// track's name, ending at tick 0.
MidiBytes tempoTrack(const std::string& name);

// The header of a track chunk "MTrk" whose events take `length` bytes.
MidiBytes trackHeader(std::uint32_t length);

// A meta event at `delta` ticks: FF type length text.
MidiBytes metaEvent(std::uint32_t delta, int type, const std::string& text);
constexpr int meta_text = 0x01;
constexpr int meta_track_name = 0x03;
constexpr int meta_marker = 0x06;

// The End of Track meta event `delta` ticks after the event before.
MidiBytes endOfTrack(std::uint32_t delta);

// One or more complete MIDI messages (as the outputs send them) as track
// events, the first `delta` ticks after the event before and the others at
// the same time. System exclusive goes as F0 length data-after-F0. System
// common and real-time messages are left out, and so are a broken or
// incomplete message and anything after it.
MidiBytes trackEvents(std::uint32_t delta, const MidiBytes& messages);
