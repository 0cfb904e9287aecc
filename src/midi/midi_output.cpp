#include "midi/midi_output.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int mts_channel = 0;
// The MPE lower zone: channel 1 manages channels 2..16.
constexpr int member_channels = 15;

}  // namespace

long midiNoteId(const Note& note) {
    return (note.source == NoteSource::Midi ? 1L << 20 : 0L) + note.id;
}

BentNote bentNote(double hz, int rangeSemitones) {
    const double pitch = fractionalNote(hz);
    BentNote bent;
    bent.note = static_cast<int>(std::clamp(std::isfinite(pitch) ? std::lround(pitch) : 0L, 0L, 127L));
    bent.bend = bendValue(std::isfinite(pitch) ? (pitch - bent.note) * 100.0 : 0.0, rangeSemitones);
    return bent;
}

MidiOutput::MidiOutput(MidiSink& sink) : sink_(sink) {}

void MidiOutput::announce() { send(MidiOut::Bend, mpeLowerZone(member_channels)); }

void MidiOutput::noteStarted(const Note& note, Strike strike) {
    if (strike == Strike::Repeat) return;  // a held key repeating holds one note
    const long id = midiNoteId(note);
    noteEnded(note);  // a note never sounds twice: one struck again is ended and attacked anew
    startBend(id, note);
    startMts(id, note);
}

void MidiOutput::startBend(long id, const Note& note) {
    if (bendNotes_.empty()) announce();
    const BendChannels::Assignment assignment = channels_.assign(id);
    if (assignment.stolen) {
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
    const long id = midiNoteId(note);
    const auto sounding = std::find_if(bendNotes_.begin(), bendNotes_.end(),
                                       [&](const Sounding& s) { return s.id == id; });
    if (sounding != bendNotes_.end()) {
        const double cents = (fractionalNote(note.frequency) - sounding->bendNote) * 100.0;
        send(MidiOut::Bend, pitchBend(channels_.channelOf(id), bendValue(cents, bend_range)));
    }
    const int key = keys_.keyOf(id);
    if (key >= 0)
        send(MidiOut::Mts, mtsNoteTuning(tuning_program, key, mtsFrequency(fractionalNote(note.frequency))));
}

void MidiOutput::noteEnded(const Note& note) {
    const long id = midiNoteId(note);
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
    while (!bendNotes_.empty()) {
        const Sounding sounding = bendNotes_.front();
        send(MidiOut::Bend, noteOff(channels_.release(sounding.id), sounding.bendNote));
        bendNotes_.erase(bendNotes_.begin());
    }
    for (const long id : keys_.notes()) send(MidiOut::Mts, noteOff(mts_channel, keys_.release(id)));
    MidiBytes bendOff;
    for (const int channel : channels_.used()) {
        const MidiBytes off = allNotesOff(channel);
        bendOff.insert(bendOff.end(), off.begin(), off.end());
    }
    if (!bendOff.empty()) send(MidiOut::Bend, bendOff);
    send(MidiOut::Mts, allNotesOff(mts_channel));
}
