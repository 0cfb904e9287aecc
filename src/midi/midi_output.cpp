/*
 * Turns the start, retuning and end of notes into MIDI bytes for two ports, and runs an optional
 * drone beside them. A started note goes through startBend, which takes a channel from channels_,
 * and startMts, which takes a key from keys_; retuning and ending find both again by the note's
 * id. bendNotes_ holds the note number struck for each id and must list the same ids as channels_.
 * The drone keeps its tones in droneTones_, outside both allocators. setDrone has to come before
 * startDrone, which does nothing without it.
 */
#include "midi/midi_output.h"
#include "music/drone.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int mts_channel = 0;
// The MPE lower zone: channel 1 manages channels 2..16, those of the drone left out.
constexpr int member_channels = 15;
// The drone's: its tonic and fifth on the bend port, its channel and tuning
// program on the tuning port.
constexpr int drone_bend_channels[2] = {15, 14};
constexpr int drone_mts_channel = 1;
// A program apart from tuning_program, so retuning a drone key leaves a played note on the same
// key number as it was.
constexpr int drone_tuning_program = 1;

}  // namespace

BentNote bentNote(double hz, int rangeSemitones) {
    const double pitch = fractionalNote(hz);
    BentNote bent;
    bent.note = nearestNote(pitch);
    bent.bend = bendValue(std::isfinite(pitch) ? (pitch - bent.note) * 100.0 : 0.0, rangeSemitones);
    return bent;
}

MidiOutput::MidiOutput(MidiSink& sink) : sink_(sink) {}

void MidiOutput::announce() {
    // The zone shrinks by the drone's channels: 15 members without a drone, 14 with the tonic
    // alone, 13 with the fifth too.
    const int droneChannels = drone_ ? (droneFifth_ ? 2 : 1) : 0;
    send(MidiOut::Bend, mpeLowerZone(member_channels - droneChannels));
}

void MidiOutput::setDrone(bool fifth, int velocity) {
    drone_ = true;
    droneFifth_ = fifth;
    droneVelocity_ = velocity;
    // Passes 13 with a fifth and 14 without, the index just below the drone's lowest channel. The
    // new allocator knows none of the old one's notes, so call this while no note sounds.
    channels_ = BendChannels(drone_bend_channels[fifth ? 1 : 0] - 1);
}

void MidiOutput::startDrone(const Instrument& instrument) {
    // A second call while the drone sounds sends nothing; stopDrone empties the list and so allows
    // a new start.
    if (!drone_ || !droneTones_.empty()) return;
    const std::vector<double> frequencies = droneFrequencies(instrument.tuning(), droneFifth_);
    for (std::size_t i = 0; i < frequencies.size() && i < 2; ++i) {
        const double pitch = fractionalNote(frequencies[i]);
        const BentNote bent = bentNote(frequencies[i], bend_range);
        DroneTone tone{drone_bend_channels[i], bent.note, nearestNote(pitch)};
        // Range and bend go ahead of the note-on, so the tone is in tune from its attack.
        MidiBytes bend = bendRangeRpn(tone.bendChannel, bend_range);
        for (const MidiBytes& next : {pitchBend(tone.bendChannel, bent.bend),
                                      noteOn(tone.bendChannel, tone.bendNote, droneVelocity_)})
            bend.insert(bend.end(), next.begin(), next.end());
        send(MidiOut::Bend, bend);
        MidiBytes mts = mtsNoteTuning(drone_tuning_program, tone.mtsKey, mtsFrequency(pitch));
        for (const MidiBytes& next : {tuningProgramRpn(drone_mts_channel, drone_tuning_program),
                                      noteOn(drone_mts_channel, tone.mtsKey, droneVelocity_)})
            mts.insert(mts.end(), next.begin(), next.end());
        send(MidiOut::Mts, mts);
        droneTones_.push_back(tone);
    }
}

void MidiOutput::tuningChanged(const Instrument& instrument) {
    if (!droneTones_.empty()) retuneDrone(droneFrequencies(instrument.tuning(), droneFifth_));
}

void MidiOutput::retuneDrone(const std::vector<double>& frequencies) {
    for (std::size_t i = 0; i < frequencies.size() && i < droneTones_.size(); ++i) {
        DroneTone& tone = droneTones_[i];
        const double pitch = fractionalNote(frequencies[i]);
        const BentNote bent = bentNote(frequencies[i], bend_range);
        // From pitch 60.2 to 60.4 note 60 stays and only the bend moves. At 60.7 the nearest note
        // is 61, struck with -30 cents, a bend of 7987.
        if (bent.note == tone.bendNote) {
            send(MidiOut::Bend, pitchBend(tone.bendChannel, bent.bend));
        } else {
            // Struck anew on the nearest note: the bend stays within a
            // quarter tone, where every synth bends true.
            MidiBytes bytes = noteOff(tone.bendChannel, tone.bendNote);
            for (const MidiBytes& next : {pitchBend(tone.bendChannel, bent.bend),
                                          noteOn(tone.bendChannel, bent.note, droneVelocity_)})
                bytes.insert(bytes.end(), next.begin(), next.end());
            send(MidiOut::Bend, bytes);
            // The next note-off, here or in stopDrone, is sent for this number, so it must follow
            // the new strike.
            tone.bendNote = bent.note;
        }
        // The key stays the one first struck, however far the pitch moves: its tuning carries the
        // whole pitch, so this port needs no new attack.
        send(MidiOut::Mts, mtsNoteTuning(drone_tuning_program, tone.mtsKey, mtsFrequency(pitch)));
    }
}

void MidiOutput::stopDrone() {
    for (const DroneTone& tone : droneTones_) {
        MidiBytes bend = noteOff(tone.bendChannel, tone.bendNote);
        const MidiBytes all = allNotesOff(tone.bendChannel);
        bend.insert(bend.end(), all.begin(), all.end());
        send(MidiOut::Bend, bend);
        send(MidiOut::Mts, noteOff(drone_mts_channel, tone.mtsKey));
    }
    // Sent once after the loop, because both tones share this channel.
    if (!droneTones_.empty()) send(MidiOut::Mts, allNotesOff(drone_mts_channel));
    droneTones_.clear();
}

void MidiOutput::noteStarted(const Note& note, Strike strike) {
    if (strike == Strike::Repeat) return;  // a held key repeating holds one note
    const long id = note.key();
    noteEnded(note);  // a note never sounds twice: one struck again is ended and attacked anew
    startBend(id, note);
    startMts(id, note);
}

void MidiOutput::startBend(long id, const Note& note) {
    if (bendNotes_.empty()) announce();
    const BendChannels::Assignment assignment = channels_.assign(id);
    if (assignment.stolen) {
        // Only bendNotes_ knows which number the stolen note was struck on. The result is used
        // without a check for end(), relying on both lists holding the same ids. Its note-off goes
        // out before the channel is bent for the new note.
        const auto stolen = std::find_if(bendNotes_.begin(), bendNotes_.end(),
                                         [&](const Sounding& s) { return s.id == *assignment.stolen; });
        send(MidiOut::Bend, noteOff(assignment.channel, stolen->bendNote));
        bendNotes_.erase(stolen);
    }
    const BentNote bent = bentNote(note.frequency, bend_range);
    MidiBytes bytes = bendRangeRpn(assignment.channel, bend_range);
    const MidiBytes bend = pitchBend(assignment.channel, bent.bend);
    const MidiBytes on = noteOn(assignment.channel, bent.note, note.velocity);
    bytes.insert(bytes.end(), bend.begin(), bend.end());
    bytes.insert(bytes.end(), on.begin(), on.end());
    send(MidiOut::Bend, bytes);
    bendNotes_.push_back({id, bent.note});
}

void MidiOutput::startMts(long id, const Note& note) {
    const double pitch = fractionalNote(note.frequency);
    // The tuning sent below encodes the full pitch, so the note sounds right on whichever key it
    // is given.
    const MtsKeys::Assignment assignment = keys_.assign(id, pitch);
    if (assignment.stolen) send(MidiOut::Mts, noteOff(mts_channel, assignment.key));
    // The tuning first, so the program exists when the channel selects it.
    MidiBytes bytes = mtsNoteTuning(tuning_program, assignment.key, mtsFrequency(pitch));
    const MidiBytes select = tuningProgramRpn(mts_channel, tuning_program);
    const MidiBytes on = noteOn(mts_channel, assignment.key, note.velocity);
    bytes.insert(bytes.end(), select.begin(), select.end());
    bytes.insert(bytes.end(), on.begin(), on.end());
    send(MidiOut::Mts, bytes);
}

void MidiOutput::noteRetuned(const Note& note) {
    const long id = note.key();
    const auto sounding = std::find_if(bendNotes_.begin(), bendNotes_.end(),
                                       [&](const Sounding& s) { return s.id == id; });
    if (sounding != bendNotes_.end()) {
        // Measured from the note number struck at the start, not from the nearest one now, so no
        // new note-on is needed. A note struck on 60 and moved to 62.5 is 250 cents up: bend 9899.
        const double cents = (fractionalNote(note.frequency) - sounding->bendNote) * 100.0;
        send(MidiOut::Bend, pitchBend(channels_.channelOf(id), bendValue(cents, bend_range)));
    }
    const int key = keys_.keyOf(id);
    if (key >= 0)
        send(MidiOut::Mts, mtsNoteTuning(tuning_program, key, mtsFrequency(fractionalNote(note.frequency))));
}

// Each port is looked up separately, and an id it does not hold sends nothing. noteStarted depends
// on this when it ends a note that may not be sounding.
void MidiOutput::noteEnded(const Note& note) {
    const long id = note.key();
    const auto sounding = std::find_if(bendNotes_.begin(), bendNotes_.end(),
                                       [&](const Sounding& s) { return s.id == id; });
    if (sounding != bendNotes_.end()) {
        send(MidiOut::Bend, noteOff(channels_.release(id), sounding->bendNote));
        bendNotes_.erase(sounding);
    }
    const int key = keys_.release(id);
    if (key >= 0) send(MidiOut::Mts, noteOff(mts_channel, key));
}

void MidiOutput::stopAll() {
    stopDrone();
    while (!bendNotes_.empty()) {
        const Sounding sounding = bendNotes_.front();
        send(MidiOut::Bend, noteOff(channels_.release(sounding.id), sounding.bendNote));
        bendNotes_.erase(bendNotes_.begin());
    }
    for (const long id : keys_.notes()) send(MidiOut::Mts, noteOff(mts_channel, keys_.release(id)));
    MidiBytes bendOff;
    // Joined into one send. If no channel was used, the bend port gets nothing here, while the
    // tuning port gets its All Notes Off each time.
    for (const int channel : channels_.used()) {
        const MidiBytes off = allNotesOff(channel);
        bendOff.insert(bendOff.end(), off.begin(), off.end());
    }
    if (!bendOff.empty()) send(MidiOut::Bend, bendOff);
    send(MidiOut::Mts, allNotesOff(mts_channel));
}
