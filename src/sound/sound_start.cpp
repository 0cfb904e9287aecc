#include "sound/sound_start.h"

#include "platform/platform.h"

#include <alc.h>

#include <iostream>

bool audioOutputAvailable() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    alcCloseDevice(device);
    return true;
}

bool audioOutputAvailableQuietly() {
    bool available = false;
    runWithStderrSilenced([&available] { available = audioOutputAvailable(); });
    return available;
}

bool audioOutputAvailableInChild(int timeoutMs) { return answerInChildProcess(audioOutputAvailable, timeoutMs); }

SoundCheck checkSound(const std::string& file) {
    SoundCheck check;
    check.sample = loadSample(file);
    if (!check.sample.usable()) std::cerr << sampleProblemLine(file, check.sample) << std::endl;
    // Patient: on a busy machine the audio library's start can take seconds,
    // and a device wrongly thought missing would leave the start silent.
    constexpr int start_answer_ms = 10000;
    check.device = audioOutputAvailableInChild(start_answer_ms);
    if (!check.device) std::cerr << "maqam: no audio output device could be opened; playing without sound" << std::endl;
    return check;
}

std::string sampleRefusedLine(const std::string& file) {
    return "maqam: the audio library refused the sample " + file + "; playing without sound";
}

bool loadSampleBuffer(const std::string& file, std::optional<sf::SoundBuffer>& buffer) {
    const SoundCheck check = checkSound(file);
    if (!check.sample.usable() || !check.device) return false;
    const Sample& sample = check.sample;

    buffer.emplace();
    if (!buffer->loadFromSamples(sample.samples.data(), sample.samples.size(), 1, sample.rate)) {
        std::cerr << sampleRefusedLine(file) << std::endl;
        buffer.reset();
        return false;
    }
    return true;
}
