// The instrument as MIDI: every sounding note, whatever played it, goes out
// on two ports at once, each in tune by its own means.
//  - The bend port gives every note a channel of its own (2..16 without 10)
//    and tunes it with pitch bend over a range of `bend_range` semitones.
//  - The tuning port plays every note on channel 1 and retunes the note's
//    key with a real-time MIDI Tuning Standard single-note change.
// A maqam change moves sounding notes by bend or by retuning their key, never
// by a new attack. Pure: the bytes go to a MidiSink.
#pragma once

#include "music/instrument.h"
#include "midi/midi_messages.h"
#include "midi/note_allocation.h"

enum class MidiOut { Bend, Mts };

// Where the bytes go: one or more complete MIDI messages per call.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    virtual void send(MidiOut port, const MidiBytes& bytes) = 0;
};

class MidiOutput : public InstrumentListener {
public:
    // Pitch-bend range of the bend port's channels, in semitones. The widest
    // retune of a held key (Sigah to Ajam on the lowest key) is 5.5 semitones,
    // and a note starts within half a semitone of its channel's note number;
    // at 12 the 14-bit bend still lands within 0.08 cent.
    static constexpr int bend_range = 12;
    // The tuning program the tuning port retunes and selects.
    static constexpr int tuning_program = 0;

    explicit MidiOutput(MidiSink& sink);

    // Announces the bend port's MPE lower zone (channel 1 managing 2..16).
    // Also sent before a note that starts while no other note sounds there, so
    // a synth connected late hears it before its first note.
    void announce();

    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;

    // Note-off for every sounding note, then All Notes Off on every channel
    // used so far: nothing is left sounding in any synth.
    void stopAll();

private:
    void startBend(long id, const Note& note);
    void startMts(long id, const Note& note);
    void send(MidiOut port, const MidiBytes& bytes) { sink_.send(port, bytes); }

    struct Sounding {
        long id;
        int bendNote;  // note number on its bend channel
    };

    MidiSink& sink_;
    BendChannels channels_;
    MtsKeys keys_;
    std::vector<Sounding> bendNotes_;
};

// The number that names a note to the allocators: its source and id.
long midiNoteId(const Note& note);

// Where a frequency goes on the bend port: the nearest note number and the
// bend that moves it there.
struct BentNote {
    int note = 0;   // 0..127
    int bend = bend_centre;
};
BentNote bentNote(double hz, int rangeSemitones);
