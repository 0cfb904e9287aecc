#include "sound/sound_start.h"

#include "platform/platform.h"

#include "sound/openal_device.h"

#include <cstdlib>
#include <iostream>
#include <optional>

bool audioOutputAvailable() { return defaultAudioDeviceOpens(); }

namespace {

// Set in the environment of the program run anew to ask it about the device.
constexpr const char* audio_question = "MAQAM_ASKED_FOR_AUDIO_DEVICE";

}  // namespace

bool audioOutputAvailableAnew(int timeoutMs, const std::function<bool()>& giveUp) {
    if (const std::optional<bool> answer = askOwnProgram(audio_question, "1", timeoutMs, giveUp)) return *answer;
    return audioOutputAvailable();
}

bool askedAboutAudio() { return std::getenv(audio_question) != nullptr; }

int answerAudioQuestion() { return audioOutputAvailable() ? 0 : 1; }

SoundCheck checkSound(const std::string& file) {
    SoundCheck check;
    check.sample = loadSample(file);
    if (!check.sample.usable()) std::cerr << sampleProblemLine(file, check.sample) << std::endl;
    // Patient: on a busy machine the audio library's start can take seconds,
    // and a device wrongly thought missing would leave the start silent.
    constexpr int start_answer_ms = 10000;
    check.device = audioOutputAvailableAnew(start_answer_ms);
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
