// The instrument's sound as a whole: the voice (the built-in piano, or a
// SoundFont instrument), the audio device's
// rest, and getting the sound back when the device is lost (a sound server
// that restarts). The readouts and the key map never notice: only the voices
// go, and they come back tuned to the instrument's current maqam.
#pragma once

#include "sound/audio_probe.h"
#include "sound/audio_recovery.h"
#include "sound/audio_rest.h"
#include "music/drone.h"
#include "sound/drone_tone.h"
#include "music/instrument.h"
#include "sound/instrument_sound.h"
#include "sound/soundfont.h"
#include "sound/voice.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SoundOutput : public InstrumentSound {
public:
    // Loads the sample and makes the voices, as BuiltInVoices does; the device
    // they open rests until the first note. Without a device yet (the sound
    // server may start later) it tries for one as for a lost device; without
    // a usable sample it stays silent and never tries. The instrument must
    // outlive this.
    SoundOutput(const Instrument& instrument, const std::string& sampleFile);
    // Plays the SoundFont's chosen preset instead of the piano. The font
    // must outlive this. While its samples still load (SoundFont::loading),
    // nothing sounds: the instrument keeps the notes held meanwhile, and
    // they sound once the font is ready.
    SoundOutput(const Instrument& instrument, SoundFont& font);

    // Sounds the drone from now on, tuned as the instrument is, made again
    // with the voices whenever they are: the SoundFont's drone preset where
    // it has one (SoundFont::setDrone), else a tone of the program's own.
    void startDrone(const DroneChoice& choice);

    // Call on every pass of the loop, `now` in seconds of a steady clock.
    // Once a SoundFont has loaded, makes its voice and strikes the notes
    // held meanwhile; if it could not load, says so once. When
    // the device is lost, says so once and lets go of every audio object (the
    // audio library then closes the device); then asks calmly for a device,
    // on a thread of its own so that the loop never waits, and, when one
    // opens, makes the voices again, strikes again the notes still held,
    // and says so.
    void keepSounding(double now) override;

    // Call on passes of the loop: rests the device once nothing has sounded
    // for a while.
    void restIfSilent() override;

    // Steps the damping of released MIDI notes (see Voice::damp).
    // Returns in how many ms it wants to run again, -1 when nothing damps;
    // while a SoundFont loads, soon, to start its voice when it is ready.
    int damp() override;

    void tuningChanged(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    void release();
    bool makeVoices();
    void makeDrone();
    void startSoundFont();

    const Instrument& instrument_;
    // The piano's sample, kept to make the voices again.
    std::vector<std::int16_t> samples_;
    unsigned rate_ = 0;
    SoundFont* font_ = nullptr;  // the SoundFont voice's, or null for the piano
    bool fontLoading_ = false;   // its voice waits for its samples
    bool deviceAtStart_ = false;  // a device answered before the window
    std::unique_ptr<Voice> voices_;
    std::optional<DroneChoice> droneChoice_;
    std::unique_ptr<DroneSound> drone_;  // on the device, or the synthesizer, the voices opened
    std::optional<AudioRest> rest_;  // on the device the voices opened
    AudioRecovery recovery_;
    AudioProbe probe_;  // asks for a device while it is lost
};
