// The instrument's sound on JACK (--audio jack): the piano or a SoundFont
// voice mixed by the program's own mixer in the JACK client's cycle
// (jack_audio.h). A server that goes away is said once and the instrument
// plays on silently; when it is back, the notes still held sound again and
// one line says so.
#pragma once

#include "sound/instrument_sound.h"
#include "sound/jack_audio.h"
#include "sound/mixer.h"
#include "sound/soundfont.h"
#include "sound/voice.h"

#include <memory>
#include <string>
#include <vector>

class JackSound : public InstrumentSound {
public:
    // The piano on the sample in `sampleFile` (without a usable one, one line
    // says why and the instrument is silent), mixed into `jack`'s ports.
    JackSound(const Instrument& instrument, std::unique_ptr<JackAudio> jack, const std::string& sampleFile);
    // The SoundFont's chosen preset instead (the font must outlive this, and
    // render at the server's rate). While its samples still load, nothing
    // sounds; the notes held meanwhile sound once it is ready.
    JackSound(const Instrument& instrument, std::unique_ptr<JackAudio> jack, SoundFont& font);
    ~JackSound() override;

    // Starts the client; false, having said why in one line, when the server refuses.
    bool start();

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

    const Instrument& instrument_;
    std::unique_ptr<JackAudio> jack_;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<Voice> voice_;  // null when silent
    SoundFont* font_ = nullptr;     // while its samples load
};
