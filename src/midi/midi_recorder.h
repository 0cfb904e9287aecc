// What the instrument plays, as the events of a Standard MIDI File's track:
// the notes in tune in one of the two forms the MIDI outputs speak (pitch
// bend on a channel of each note's own, or Tuning Standard retunes of each
// note's key), and a marker for every change of maqam or tuning. Times come
// from a clock in milliseconds, one tick each (midi_file.h). Pure: the bytes
// are taken by the caller, who writes them.
#pragma once

#include "music/drone.h"
#include "music/instrument.h"
#include "midi/midi_file.h"
#include "midi/midi_output.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class MidiRecorder : public InstrumentListener {
public:
    // Milliseconds since the recording began.
    using Clock = std::function<std::uint32_t()>;

    // Starts the track at tick 0: its name, the form's set-up on every
    // channel it may use (the bend range, or the tuning program), and a
    // marker naming how `instrument` is tuned now; the drone, if asked for,
    // sounding from there.
    MidiRecorder(const Instrument& instrument, MidiOut form, Clock clock,
                 std::optional<DroneChoice> drone = std::nullopt);

    void tuningChanged(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;

    // The track's events added since the last call, End of Track not included.
    MidiBytes takeEvents();
    // Ends every note still sounding, now; the events since the last take,
    // with End of Track last. Nothing is recorded afterwards.
    MidiBytes finish();

private:
    class Sink : public MidiSink {
    public:
        explicit Sink(MidiRecorder& recorder) : recorder_(recorder) {}
        void send(MidiOut port, const MidiBytes& bytes) override;

    private:
        MidiRecorder& recorder_;
    };

    std::uint32_t delta();
    void add(const MidiBytes& messages);
    void marker(const Instrument& instrument);

    MidiOut form_;
    Clock clock_;
    Sink sink_{*this};
    MidiOutput output_{sink_};
    std::uint32_t lastTick_ = 0;
    MidiBytes events_;
    bool finished_ = false;
};

// The marker's text for how the instrument is tuned: the maqam, then the
// tuning summary where there is one ("Bayat · on D").
std::string tuningMarker(const TuningChoice& choice);
