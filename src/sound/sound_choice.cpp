#include "sound/sound_choice.h"

#include "sound/audio_device.h"
#include "sound/jack_sound.h"
#include "sound/sound_output.h"

#include <iostream>

bool prepareAudioSystem(const std::string& audio, std::unique_ptr<JackAudio>& jack, std::string& problem) {
    if (audio == "jack") {
        std::string why;
        jack = JackAudio::open(why);
        if (!jack) problem = "--audio jack: " + why;
        return jack != nullptr;
    }
    if (audio.empty()) return true;
    if (const auto why = chooseOpenAlDriver(audio)) {
        problem = "--audio " + audio + ": " + *why;
        return false;
    }
    return true;
}

std::unique_ptr<InstrumentSound> startInstrumentSound(const Instrument& instrument, std::unique_ptr<JackAudio> jack,
                                                      const SoundChoice& choice) {
    if (jack) {
        auto jackSound = choice.font ? std::make_unique<JackSound>(instrument, std::move(jack), *choice.font)
                                     : std::make_unique<JackSound>(instrument, std::move(jack), piano_sample_file);
        if (!jackSound->start()) return nullptr;
        if (choice.drone) jackSound->startDrone(*choice.drone);
        return jackSound;
    }
    auto output = choice.font ? std::make_unique<SoundOutput>(instrument, *choice.font)
                              : std::make_unique<SoundOutput>(instrument, piano_sample_file);
    if (choice.drone) output->startDrone(*choice.drone);
    if (!choice.audio.empty()) std::cerr << openAlStartLine(choice.audio) << std::endl;
    return output;
}
