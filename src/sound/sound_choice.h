// The sound the player asks for: the audio system (--audio) and the voice
// (the piano's sample, or a SoundFont's preset) that sounds the instrument.
#pragma once

#include "music/drone.h"
#include "music/instrument.h"
#include "sound/instrument_sound.h"
#include "sound/jack_audio.h"
#include "sound/soundfont.h"

#include <memory>
#include <optional>
#include <string>

// The built-in piano's sample, looked for in the working directory.
constexpr const char* piano_sample_file = "piano.wav";

// Gets --audio's system ready: "jack" opens the program's own JACK client
// (set into `jack`), another name makes OpenAL Soft play through that driver,
// none leaves OpenAL Soft its own choice. False, `problem` then saying why in
// one line ("--audio jack: ..."), when it cannot be had.
bool prepareAudioSystem(const std::string& audio, std::unique_ptr<JackAudio>& jack, std::string& problem);

// What sounds the instrument: the SoundFont's voice when `font` is given (it
// must outlive the sound), else the piano; the drone, when asked; `audio`
// as prepareAudioSystem had it; `ownMix`: through OpenAL too, the sound is
// mixed by the program (to be recorded).
struct SoundChoice {
    SoundFont* font = nullptr;
    std::optional<DroneChoice> drone;
    std::string audio;
    bool ownMix = false;
};

// The frames a second the program's own mixer renders at (and a SoundFont
// voice with it): the JACK server's where the client is open, else the rate
// of the OpenAL stream it plays through.
double ownMixRate(const JackAudio* jack);

// The instrument's sound: into `jack`'s ports when the client is open, else
// through OpenAL Soft (by the program's own mixer with `choice.ownMix`),
// then saying on standard error how the device of a driver chosen by name
// opened. Null, having said why in one line, when the
// JACK server refuses to start it.
std::unique_ptr<InstrumentSound> startInstrumentSound(const Instrument& instrument, std::unique_ptr<JackAudio> jack,
                                                      const SoundChoice& choice);
