#include "sound/openal_mix.h"

#include "sound/audio_device.h"
#include "sound/sound_start.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

namespace {

// The mixer as a stream's sound: its float frames as 16-bit, clipped. It
// always sounds, so that the stream never rests and the recording keeps time.
class MixerSound : public StreamedSound {
public:
    explicit MixerSound(Mixer& mixer) : mixer_(mixer), left_(Mixer::max_block), right_(Mixer::max_block) {}
    double rate() const override { return OpenAlMixOutput::mix_rate; }
    bool sounding() const override { return true; }
    bool keepsTime() const override { return true; }
    void missed(int frames) override { mixer_.tapSilence(frames); }

    void render(std::int16_t* samples, int frames) override {
        for (int done = 0; done < frames;) {
            const int count = std::min(Mixer::max_block, frames - done);
            mixer_.render(left_.data(), right_.data(), count);
            for (int i = 0; i < count; ++i) {
                *samples++ = pcm16(left_[i]);
                *samples++ = pcm16(right_[i]);
            }
            done += count;
        }
    }

private:
    static std::int16_t pcm16(float sample) {
        const float scaled = std::round(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
        return std::isnan(scaled) ? 0 : static_cast<std::int16_t>(scaled);
    }

    Mixer& mixer_;
    std::vector<float> left_, right_;
};

}  // namespace

OpenAlMixOutput::~OpenAlMixOutput() { close(); }

bool OpenAlMixOutput::start(Mixer& mixer, std::string& problem) {
    mixer_ = &mixer;
    mixer.setOutputRate(mix_rate);
    // Patient, as for the piano: on a busy machine the audio library's start can take seconds.
    constexpr int start_answer_ms = 10000;
    if (!audioOutputAvailableAnew(start_answer_ms)) {
        std::cerr << "maqam: no audio output device could be opened; playing without sound" << std::endl;
        recovery_.startLost();
        return true;
    }
    if (open()) return true;
    problem = "the audio library refused a stream for the program's own mix";
    return false;
}

// Asked only once a device was found to open, so that the audio library
// never opens on no device (see audioOutputAvailableAnew).
bool OpenAlMixOutput::open() {
    device_.emplace();
    // No render runs while the stream is closed: the mixer drops what was
    // posted meanwhile here, before the notes still held are struck again.
    mixer_->silenceAll();
    mixer_->render(nullptr, nullptr, 0);
    stream_ = openStream(std::make_shared<MixerSound>(*mixer_));
    if (!stream_) {
        device_.reset();
        return false;
    }
    stream_->noteStarted();  // it plays from now on, never resting
    return true;
}

// The audio library closes its device when its last object goes.
void OpenAlMixOutput::close() {
    stream_.reset();
    device_.reset();
}

MixOutput::Change OpenAlMixOutput::takeChange(double now) {
    if (!mixer_) return Change::None;
    if (const std::optional<bool> opens = probe_.answer()) {
        const bool back = *opens && open();
        recovery_.opened(back, now);
        if (back) return Change::Back;
    }
    switch (recovery_.next(audioDeviceConnected(), now)) {
    case AudioRecovery::Action::None:
        break;
    case AudioRecovery::Action::Release:
        close();
        return Change::Lost;
    case AudioRecovery::Action::TryOpen:
        probe_.ask();  // answered on a later pass
        break;
    }
    return Change::None;
}
