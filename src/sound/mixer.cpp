#include "sound/mixer.h"

#include "sound/midi_voicing.h"

#include <samplerate.h>

#include <algorithm>
#include <cstdint>

namespace {

// A mono voice heard in the middle, at equal power on both sides.
constexpr float centre_gain = 0.70710678f;
constexpr int level_count = 3;
// A voice plays from the slowest copy of the sample that it plays at most
// this much faster than that copy was made.
constexpr double max_level_speed = 1.5;

// The sample at `ratio` of its rate, band-limited first; empty if that fails.
std::vector<float> slower(const std::vector<float>& sample, double ratio) {
    std::vector<float> out(static_cast<std::size_t>(sample.size() * ratio) + 16);
    SRC_DATA data{};
    data.data_in = sample.data();
    data.input_frames = static_cast<long>(sample.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0) return {};
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
    return out;
}

int levelFor(double pitch) {
    int level = 0;
    while (level + 1 < level_count && pitch / (1 << level) > max_level_speed) ++level;
    return level;
}

}  // namespace

Mixer::Mixer(const std::vector<std::int16_t>& sample, unsigned sampleRate, int voiceCount, int converter)
    : levels_(1, std::vector<float>(sample.size())), sampleRate_(sampleRate), voices_(voiceCount),
      own_(converter < 0),
      interpolator_(converter == own_cubic ? Interpolator::Kind::Cubic : Interpolator::Kind::Sinc8),
      sounding_(new std::atomic<bool>[voiceCount]), scratch_(max_block) {
    std::transform(sample.begin(), sample.end(), levels_[0].begin(),
                   [](std::int16_t value) { return value / 32768.0f; });
    for (int level = 1; level < level_count; ++level) {
        levels_.push_back(slower(levels_[0], 1.0 / (1 << level)));
        if (levels_.back().empty()) usable_ = false;
    }
    for (int i = 0; i < voiceCount; ++i) {
        sounding_[i].store(false);
        if (own_) continue;
        int error = 0;
        voices_[i].converter = src_new(converter, 1, &error);
        if (!voices_[i].converter) usable_ = false;
    }
}

Mixer::~Mixer() {
    for (Playing& voice : voices_)
        if (voice.converter) src_delete(voice.converter);
}

bool Mixer::post(const Command& command) {
    if (command.voice < 0 || command.voice >= voiceCount()) return false;
    return commands_.push(command);
}

bool Mixer::start(int voice, double pitch, float gain) {
    if (voice < 0 || voice >= voiceCount()) return false;
    sounding_[voice].store(true, std::memory_order_release);
    return post({Command::Kind::Start, voice, pitch, gain});
}

bool Mixer::setPitch(int voice, double pitch) { return post({Command::Kind::Pitch, voice, pitch, 0}); }

bool Mixer::release(int voice) { return post({Command::Kind::Release, voice, 0, 0}); }

bool Mixer::stop(int voice) { return post({Command::Kind::Stop, voice, 0, 0}); }

bool Mixer::anySounding() const {
    for (int i = 0; i < voiceCount(); ++i)
        if (sounding(i)) return true;
    return !commands_.empty();
}

void Mixer::apply(const Command& command) {
    Playing& voice = voices_[command.voice];
    switch (command.kind) {
    case Command::Kind::Start:
        if (!own_ && !voice.converter) return;
        voice.on = true;
        voice.position = 0;
        voice.at = ReadPosition{};
        voice.pitch = command.pitch;
        voice.level = levelFor(command.pitch);
        voice.step = 1 / ratio(voice);
        if (voice.converter) {
            src_reset(voice.converter);
            src_set_ratio(voice.converter, ratio(voice));
        }
        voice.gain = command.gain;
        voice.heard = command.gain;  // struck at once, as the sample's attack begins
        voice.released = false;
        voice.releasedFrames = 0;
        sounding_[command.voice].store(true, std::memory_order_release);
        break;
    case Command::Kind::Pitch:
        voice.pitch = command.pitch;
        break;
    case Command::Kind::Release:
        if (voice.on && !voice.released) {
            voice.released = true;
            voice.releasedFrames = 0;
        }
        break;
    case Command::Kind::Stop:
        voice.on = false;
        sounding_[command.voice].store(false, std::memory_order_release);
        break;
    }
}

// Output frames for each frame of the voice's copy of the sample.
double Mixer::ratio(const Playing& voice) const {
    return outputRate_ * (1 << voice.level) / (sampleRate_ * voice.pitch);
}

void Mixer::render(float* left, float* right, int frames) {
    if (silenceRequested_.exchange(false, std::memory_order_acq_rel)) {
        Command dropped;
        while (commands_.pop(dropped)) {
        }
        for (int i = 0; i < voiceCount(); ++i) {
            voices_[i].on = false;
            sounding_[i].store(false, std::memory_order_release);
        }
    }
    Command command;
    while (commands_.pop(command)) apply(command);
    for (int done = 0; done < frames; done += max_block)
        renderBlock(left + done, right + done, std::min(max_block, frames - done));
    if (FrameRing* tap = tap_.load(std::memory_order_acquire))
        tap->push(left, right, static_cast<std::size_t>(frames));
}

void Mixer::tapSilence(int frames) {
    FrameRing* tap = tap_.load(std::memory_order_acquire);
    if (!tap) return;
    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    for (int done = 0; done < frames; done += static_cast<int>(scratch_.size())) {
        const int count = std::min(static_cast<int>(scratch_.size()), frames - done);
        tap->push(scratch_.data(), scratch_.data(), static_cast<std::size_t>(count));
    }
}

void Mixer::renderBlock(float* left, float* right, int frames) {
    if (const Source source = source_.load(std::memory_order_acquire)) {
        source(sourceUser_, left, right, frames);
    } else {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
    }
    if (DroneOscillator* drone = drone_.load(std::memory_order_acquire))
        drone->addTo(left, right, frames, outputRate_, centre_gain);
    if (!usable_) return;
    for (int i = 0; i < voiceCount(); ++i)
        if (voices_[i].on) mixVoice(voices_[i], i, left, right, frames);
}

// Resamples the voice's next frames into the scratch buffer and adds them,
// the gain moving smoothly from where the last block ended to where this one
// should end (a damping note, or none).
void Mixer::mixVoice(Playing& voice, int index, float* left, float* right, int frames) {
    const long made = convert(voice, frames);
    float target = voice.gain;
    if (voice.released) {
        voice.releasedFrames += frames;
        target *= dampingFactor(1000.0 * voice.releasedFrames / outputRate_);
    }
    const float from = voice.heard;
    const float step = (target - from) / static_cast<float>(frames);
    for (long i = 0; i < made; ++i) {
        const float value = scratch_[i] * (from + step * static_cast<float>(i)) * centre_gain;
        left[i] += value;
        right[i] += value;
    }
    voice.heard = target;
    if (made < frames || (voice.released && target <= 0.0f)) {
        voice.on = false;
        sounding_[index].store(false, std::memory_order_release);
    }
}

// The voice's next frames (at most `frames`) into the scratch buffer; fewer
// once its copy of the sample has run out. A new pitch glides in over them.
long Mixer::convert(Playing& voice, int frames) {
    const std::vector<float>& sample = levels_[voice.level];
    if (own_) {
        const double step = 1 / ratio(voice);
        const int made = interpolator_.read(sample.data(), static_cast<long>(sample.size()), voice.at, voice.step,
                                            step, scratch_.data(), frames);
        voice.step = step;
        return made;
    }
    SRC_DATA data{};
    data.src_ratio = ratio(voice);
    data.end_of_input = 1;
    long made = 0;
    while (made < frames) {
        data.data_in = sample.data() + voice.position;
        data.input_frames = static_cast<long>(sample.size()) - voice.position;
        data.data_out = scratch_.data() + made;
        data.output_frames = frames - made;
        if (src_process(voice.converter, &data) != 0) break;
        voice.position += data.input_frames_used;
        made += data.output_frames_gen;
        // Nothing made and nothing taken: the sample has run out (the
        // converter may take input without making output as it fills up).
        if (data.output_frames_gen == 0 && data.input_frames_used == 0) break;
    }
    return made;
}
