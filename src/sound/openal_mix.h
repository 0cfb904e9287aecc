// The program's own mixer (mixer.h) heard through OpenAL Soft: one streaming
// source (soundfont_stream.h) whose frames the mixer renders, where OpenAL
// Soft asks for them (1.21 and later) or in short blocks queued ahead. So
// the sound passes through the program, which can record it (--record
// FILE.wav); the piano's voices then play in the mixer, not as SFML sounds.
//
// The stream plays from start to end, never resting, so that the recording
// keeps time. A device that is lost is handled as the piano's is
// (audio_recovery.h): every audio object goes, a device is asked for calmly
// on a thread of its own, and the stream opens again on the one that answers.
#pragma once

#include "sound/audio_probe.h"
#include "sound/audio_recovery.h"
#include "sound/mix_output.h"
#include "sound/soundfont_stream.h"

#include <SFML/Audio/SoundBuffer.hpp>

#include <memory>
#include <optional>

class OpenAlMixOutput : public MixOutput {
public:
    // The frames a second the mixer renders at; OpenAL Soft resamples them
    // to its device's rate where it differs.
    static constexpr double mix_rate = 48000;

    OpenAlMixOutput() = default;
    ~OpenAlMixOutput() override;

    double rate() const override { return mix_rate; }
    // Without a device yet, one line says so and the device is asked for
    // as after a loss: that is no failure. False when OpenAL refuses the stream.
    bool start(Mixer& mixer, std::string& problem) override;
    std::string startLine() const override { return {}; }
    Change takeChange(double now) override;
    std::string lostLine() const override { return soundLostLine(); }
    std::string backLine() const override { return soundBackLine(); }

private:
    bool open();
    void close();

    Mixer* mixer_ = nullptr;
    std::optional<sf::SoundBuffer> device_;  // keeps SFML's device and context open while the stream plays
    std::unique_ptr<SoundFontStream> stream_;
    AudioRecovery recovery_;
    AudioProbe probe_;
};
