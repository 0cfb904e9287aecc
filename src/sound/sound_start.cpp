#include "sound_start.h"

#include "sample.h"

#include <alc.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

bool audioOutputAvailable() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    alcCloseDevice(device);
    return true;
}

bool audioOutputAvailableQuietly() {
    std::fflush(stderr);
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    const bool available = audioOutputAvailable();
    std::fflush(stderr);
    if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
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
