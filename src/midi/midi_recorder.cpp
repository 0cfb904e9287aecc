/*
 * Turns the instrument's callbacks into track bytes. A callback goes to output_, whose messages
 * come back through Sink::send and are stamped with a delta time and appended to events_; markers
 * and set-up messages are appended directly. The time is read at the moment of appending, so
 * events have to be added in the order they happen.
 */
#include "midi/midi_recorder.h"

#include <algorithm>
#include <cstdint>

namespace {

// The channels a note may take on the bend form: 2..16 without 10, as indices.
bool bendChannel(int channel) { return channel >= 1 && channel <= 15 && channel != 9; }

}  // namespace

std::string tuningMarker(const TuningChoice& choice) {
    const std::string summary = tuningSummary(choice);
    return summary.empty() ? choice.maqam : choice.maqam + " \xC2\xB7 " + summary;
}

void MidiRecorder::Sink::send(MidiOut port, const MidiBytes& bytes) {
    // Messages for the other port are dropped before delta() is called, so they leave lastTick_
    // alone.
    if (port == recorder_.form_) recorder_.add(bytes);
}

MidiRecorder::MidiRecorder(const Instrument& instrument, MidiOut form, Clock clock,
                           std::optional<DroneChoice> drone)
    : form_(form), clock_(std::move(clock)) {
    if (drone) output_.setDrone(drone->fifth, droneVelocity(drone->levelDb));
    events_ = metaEvent(0, meta_track_name, form == MidiOut::Bend ? "Maqam (pitch bend)" : "Maqam (MIDI Tuning)");
    if (form == MidiOut::Bend) {
        output_.announce();
        for (int channel = 0; channel < 16; ++channel)
            if (bendChannel(channel)) add(bendRangeRpn(channel, MidiOutput::bend_range));
    } else {
        add(tuningProgramRpn(0, MidiOutput::tuning_program));
    }
    marker(instrument);
    output_.startDrone(instrument);
}

std::uint32_t MidiRecorder::delta() {
    // A clock reading behind lastTick_ counts as lastTick_, so the unsigned subtraction cannot
    // wrap: 480 after 500 gives 0, not 4294967276.
    const std::uint32_t now = std::max(clock_(), lastTick_);
    const std::uint32_t ticks = now - lastTick_;
    lastTick_ = now;
    return ticks;
}

void MidiRecorder::add(const MidiBytes& messages) {
    if (finished_) return;
    const MidiBytes events = trackEvents(delta(), messages);
    events_.insert(events_.end(), events.begin(), events.end());
}

void MidiRecorder::marker(const Instrument& instrument) {
    if (finished_) return;
    const MidiBytes event = metaEvent(delta(), meta_marker, tuningMarker(instrument.tuning().choice()));
    events_.insert(events_.end(), event.begin(), event.end());
}

void MidiRecorder::tuningChanged(const Instrument& instrument) {
    // Whatever the output sends for the change lands in the track ahead of its marker.
    output_.tuningChanged(instrument);
    marker(instrument);
}

void MidiRecorder::noteStarted(const Note& note, Strike strike) { output_.noteStarted(note, strike); }

void MidiRecorder::noteRetuned(const Note& note) { output_.noteRetuned(note); }

void MidiRecorder::noteEnded(const Note& note) { output_.noteEnded(note); }

MidiBytes MidiRecorder::takeEvents() {
    MidiBytes taken;
    // lastTick_ is kept, so the next batch's first delta continues from this one and batches can
    // be joined end to end.
    taken.swap(events_);
    return taken;
}

MidiBytes MidiRecorder::finish() {
    if (finished_) return {};
    // Must run while finished_ is still false, or add() would drop the note endings.
    output_.stopAll();
    const MidiBytes end = endOfTrack(delta());
    events_.insert(events_.end(), end.begin(), end.end());
    finished_ = true;
    return takeEvents();
}
