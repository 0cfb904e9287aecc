/*
 * Chooses and starts the way the instrument is heard: through JACK, through the program's own mix
 * on OpenAL, or through SoundOutput. prepareAudioSystem comes first, opening JACK or choosing an
 * OpenAL driver. startInstrumentSound then takes the JackAudio over and builds the sound from the
 * font or the piano's sample file.
 */
#include "sound/sound_choice.h"

#include "sound/audio_device.h"
#include "sound/mixed_sound.h"
#include "sound/openal_mix.h"
#include "sound/sound_output.h"

#include <iostream>

bool prepareAudioSystem(const std::string& audio, std::unique_ptr<JackAudio>& jack, std::string& problem) {
    if (audio == "jack") {
        std::string why;
        jack = JackAudio::open(why);
        if (!jack) problem = "--audio jack: " + why;
        return jack != nullptr;
    }
    // No system named leaves OpenAL's choice of driver alone.
    if (audio.empty()) return true;
    if (const auto why = chooseOpenAlDriver(audio)) {
        problem = "--audio " + audio + ": " + *why;
        return false;
    }
    return true;
}

// Ask this before the JackAudio is moved into startInstrumentSound.
double ownMixRate(const JackAudio* jack) { return jack ? jack->rate() : OpenAlMixOutput::mix_rate; }

namespace {

std::unique_ptr<InstrumentSound> startMixedSound(const Instrument& instrument, std::unique_ptr<MixOutput> output,
                                                 const SoundChoice& choice) {
    auto sound = choice.font ? std::make_unique<MixedSound>(instrument, std::move(output), *choice.font)
                             : std::make_unique<MixedSound>(instrument, std::move(output), piano_sample_file);
    // The drone is started only on a sound that has itself started; a failed start gives null.
    if (!sound->start()) return nullptr;
    if (choice.drone) sound->startDrone(*choice.drone);
    return sound;
}

}  // namespace

std::unique_ptr<InstrumentSound> startInstrumentSound(const Instrument& instrument, std::unique_ptr<JackAudio> jack,
                                                      const SoundChoice& choice) {
    // An open JackAudio decides the path, even when ownMix is set.
    if (jack) return startMixedSound(instrument, std::move(jack), choice);
    if (choice.ownMix) {
        auto sound = startMixedSound(instrument, std::make_unique<OpenAlMixOutput>(), choice);
        // Printed only after the mix has started, so a refused stream is not announced as running.
        if (sound && !choice.audio.empty()) std::cerr << openAlStartLine(choice.audio) << std::endl;
        return sound;
    }
    auto output = choice.font ? std::make_unique<SoundOutput>(instrument, *choice.font)
                              : std::make_unique<SoundOutput>(instrument, piano_sample_file);
    if (choice.drone) output->startDrone(*choice.drone);
    if (!choice.audio.empty()) std::cerr << openAlStartLine(choice.audio) << std::endl;
    return output;
}
