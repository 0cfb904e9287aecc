// The instrument's sound through the program's own mixer: the piano or a
// SoundFont voice mixed in the cycle of an output that asks for its frames
// (mix_output.h: a JACK client, or OpenAL Soft's stream when the sound is
// recorded), and the drone: the program's own tone in that mixer, or the
// SoundFont's drone preset on the synthesizer the mixer renders. An output
// that goes away is said once and the instrument plays on silently; when
// it is back, the notes still held sound again and one line says so.
#pragma once

#include "music/drone.h"
#include "sound/drone_sound.h"
#include "sound/instrument_sound.h"
#include "sound/mix_output.h"
#include "sound/mixer.h"
#include "sound/soundfont.h"
#include "sound/voice.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class MixedSound : public InstrumentSound {
public:
    // The piano on the sample in `sampleFile` (without a usable one, one line
    // says why and the instrument is silent), mixed into `output`.
    MixedSound(const Instrument& instrument, std::unique_ptr<MixOutput> output, const std::string& sampleFile);
    // The SoundFont's chosen preset instead (the font must outlive this, and
    // render at the output's rate). While its samples still load, nothing
    // sounds; the notes held meanwhile sound once it is ready.
    MixedSound(const Instrument& instrument, std::unique_ptr<MixOutput> output, SoundFont& font);
    ~MixedSound() override;

    // Starts the output; false, having said why in one line, when it refuses.
    bool start();

    // Sounds the drone from now on, tuned as the instrument is: the
    // SoundFont's drone preset where it has one (SoundFont::setDrone), else
    // the program's own tone; with a SoundFont, once it has loaded. Nothing
    // sounds it when the voice is silent (no usable sample, a failed load).
    void startDrone(const DroneChoice& choice);

    bool tapInto(FrameRing& ring) override {
        mixer_->setTap(&ring);
        return true;
    }

    void keepSounding(double now) override;
    void restIfSilent() override {}
    // The mixer damps released notes itself; while a SoundFont loads, the
    // loop looks soon again.
    int damp() override { return font_ ? loading_poll_ms : -1; }

    void tuningChanged(const Instrument& instrument) override;
    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    static constexpr int loading_poll_ms = 10;
    // Once the SoundFont has loaded, its voice, sounding what is held.
    void startSoundFontIfLoaded();
    // The drone, once asked for and once the voice plays.
    void makeDrone();

    const Instrument& instrument_;
    std::unique_ptr<MixOutput> output_;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<Voice> voice_;  // null when silent
    SoundFont* font_ = nullptr;     // while its samples load
    SoundFont* playing_ = nullptr;  // once it has loaded; null for the piano
    double referenceRms_ = soundfont_attack_rms;  // a key's level, for the drone's tone below it
    std::optional<DroneChoice> droneChoice_;
    std::unique_ptr<DroneSound> drone_;  // its notes end before the voice's go
};
