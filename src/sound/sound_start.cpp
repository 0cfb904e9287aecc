#include "sound_start.h"

#include "platform.h"
#include "sample.h"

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

bool loadSampleBuffer(const std::string& file, std::optional<sf::SoundBuffer>& buffer) {
    const Sample sample = loadSample(file);
    if (!sample.usable()) std::cerr << sampleProblemLine(file, sample) << std::endl;
    const bool output = audioOutputAvailable();
    if (!output) std::cerr << "maqam: no audio output device could be opened; playing without sound" << std::endl;
    if (!sample.usable() || !output) return false;

    buffer.emplace();
    if (!buffer->loadFromSamples(sample.samples.data(), sample.samples.size(), 1, sample.rate)) {
        std::cerr << "maqam: the audio library refused the sample " << file << "; playing without sound"
                  << std::endl;
        buffer.reset();
        return false;
    }
    return true;
}
