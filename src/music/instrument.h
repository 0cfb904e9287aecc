// The instrument as the player knows it: the current maqam, how every letter
// key is tuned in it, and which notes sound. Every input (the letter keys,
// MIDI in) changes it through the calls below; every output (the built-in
// voices, the readouts, the key map, MIDI out) follows it as a listener.
// Pure: no window, no audio device, no MIDI port.
#pragma once

#include "music/tone.h"
#include "music/tuning.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class NoteSource { Keyboard, Midi };

// How a note came to start.
enum class Strike {
    New,     // a note that was not sounding
    Repeat,  // a held letter key repeating (auto-repeat): the same note, not a new attack for MIDI
    Again,   // a sounding note struck again (a MIDI key played anew while the pedal holds it): a new attack
};

// One sounding note.
struct Note {
    NoteSource source = NoteSource::Keyboard;
    int id = 0;          // letter keys: the key index 0..25; MIDI: channel * 128 + note number
    Tone tone;           // the tone it sounds ("A%4"); for a raised note, the tone it raises
    bool raised = false; // one equal-tempered semitone above `tone` (Shift): "Out of scale"
    double frequency = 0; // Hz, what it sounds at, as the frequency readout shows it
    int velocity = 100;  // 1..127; the letter keys strike at 100
    int keyIndex = -1;   // the letter key that plays this tone in the current maqam, -1 if none
};

class Instrument;

// What follows the instrument. Every call comes after the instrument's state
// has changed, so a listener may read the instrument.
class InstrumentListener {
public:
    virtual ~InstrumentListener() = default;
    // The tuning changed (the maqam, the transposition, the intonation or the
    // scale tune) and every key is retuned; noteRetuned has already been
    // called for each sounding note that moved.
    virtual void maqamSelected(const Instrument&) {}
    // A note began, or a sounding one was struck again (see Strike); only
    // Strike::New adds a note to the sounding ones.
    virtual void noteStarted(const Note&, Strike) {}
    // A sounding note moved to a new pitch (a maqam change): keep it sounding.
    virtual void noteRetuned(const Note&) {}
    // A note ended (its key was let go, or it was replaced or stopped).
    virtual void noteEnded(const Note&) {}
    // The note must fall silent at once, not die away (MIDI All Sound Off).
    // noteEnded follows for the same note.
    virtual void noteCut(const Note&) {}
};

class Instrument {
public:
    // Starts in "Rast".
    Instrument();

    // The listener must outlive the instrument or be removed first.
    void addListener(InstrumentListener& listener);
    void removeListener(InstrumentListener& listener);

    // Retunes to the maqam. An unknown name changes nothing and returns false.
    bool selectMaqam(const std::string& maqam);
    const std::string& maqam() const { return tuning_.choice().maqam; }
    // Moves the whole instrument by `semitones`, -12..+12 (clamped): letter keys, MIDI in and out.
    void setTransposition(int semitones);
    // Tunes every maqam the way the intonation says; null: equal temperament.
    void setIntonation(std::shared_ptr<const Intonation> intonation);
    // Scale tune from MIDI: cents added to the pitch classes C..B on top of the intonation.
    // `retuneSounding`: sounding notes follow at once (the real-time form); else from the next note.
    void setScaleTune(const std::array<double, 12>& cents, bool retuneSounding);

    // The tuning of every letter key and MIDI note, as chosen now.
    const Tuning& tuning() const { return tuning_; }
    // The tuning of every letter key, by key index.
    const std::vector<KeyTuning>& keys() const { return tuning_.keys(); }

    // A letter key went down, or repeats while held: plays its tone, or the tone
    // one semitone higher when `raised`. A repeat with the same `raised` strikes
    // the held note again; with the other one it ends that note and starts the
    // other. Key indices outside 0..25 are ignored.
    void pressKey(int keyIndex, bool raised);
    // A letter key was let go: ends its note.
    void releaseKey(int keyIndex);

    // Ends every note of one source (the window lost the keyboard, say).
    void releaseAll(NoteSource source);

    // MIDI input, channel 0..15 and note 0..127; anything outside is ignored.
    // A note plays what Tuning::midiNote gives, at its velocity 1..127;
    // velocity 0 is a note-off. A note the instrument does not play is ignored. A note struck again while it sounds
    // (held by the pedal, say) is struck again, not doubled.
    void midiNoteOn(int channel, int note, int velocity);
    // Ends the note; while the channel's sustain pedal is down the note sounds
    // on until the pedal goes up.
    void midiNoteOff(int channel, int note);
    // Sustain pedal (controller 64) down or up; up ends the notes it held.
    void midiSustain(int channel, bool down);
    // All Notes Off (controller 123): every key of the channel is let go, as
    // by note-offs, so a pedal that is down still holds them.
    void midiAllNotesOff(int channel);
    // All Sound Off (controller 120): every note of the channel stops at once
    // (noteCut, then noteEnded), the pedal notwithstanding.
    void midiAllSoundOff(int channel);
    // Program change 0..7 chooses maqam 1..8, as the digit keys do; others are ignored.
    void midiProgram(int program);

    // The notes sounding now, oldest first.
    const std::vector<Note>& sounding() const { return sounding_; }
    // The note struck last (what the readouts show); nullopt before the first.
    const std::optional<Note>& lastNote() const { return last_; }

private:
    // Tunes to the choice and retunes the sounding notes (those of `retune`)
    // that moved; false for an unknown maqam.
    bool choose(const TuningChoice& choice, bool retuneSounding);
    void start(Note note, Strike strike);
    void end(std::size_t index);
    Note keyNote(int keyIndex, bool raised) const;
    Note midiNote(int id, int velocity) const;
    std::vector<Note>::iterator find(NoteSource source, int id);
    bool sustained(int id) const;
    void unsustain(int id);

    Tuning tuning_;
    std::array<bool, 16> pedalDown_{};
    std::vector<int> sustained_;  // MIDI notes let go while the pedal holds them, by id
    std::vector<Note> sounding_;
    std::optional<Note> last_;
    std::vector<InstrumentListener*> listeners_;
};
