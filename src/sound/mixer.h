// The instrument's own mixer, for an audio system that asks for the sound
// in its real-time cycle (JACK): the piano's voices on the one sample, each
// resampled to its pitch by the mixer's own interpolator (interpolator.h),
// and optionally another source rendered first (FluidSynth's output) and the
// program's own drone tone (drone_oscillator.h).
//
// A band-limited resampler that plays a recording faster must filter over as
// many more input frames (or let the top of its spectrum fold back): the top
// notes play it 4.24 times faster. So the sample is also kept at half and a
// quarter of its rate, filtered once at the start (libsamplerate's sinc
// converter), and a voice plays from the copy that leaves it at most 1.5
// times faster than it was recorded. The interpolator then reads a voice's
// copy with a short fixed kernel; libsamplerate's converters can still play
// the voices instead, for comparison.
//
// Two threads use it. The main thread posts commands (start a voice, move its
// pitch, let it go) through a lock-free queue and reads back which voices
// still sound; the audio thread calls render(), which takes the queued
// commands and mixes. render() allocates nothing, takes no lock and never
// blocks: every converter state and scratch buffer is made in the constructor.
#pragma once

#include "sound/drone_oscillator.h"
#include "sound/frame_ring.h"
#include "sound/interpolator.h"
#include "sound/spsc_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct SRC_STATE_tag;

class Mixer {
public:
    // A source mixed under the voices: it writes (not adds) `frames` frames
    // into `left` and `right`. Called on the audio thread; must not block.
    using Source = void (*)(void* user, float* left, float* right, int frames);

    // The frames mixed in one go; render() takes longer periods in such steps.
    static constexpr int max_block = 1024;

    // The resamplers the voices can play through: the interpolator's two
    // kernels, or (0 and up) libsamplerate's converter types.
    static constexpr int own_sinc = -1;
    static constexpr int own_cubic = -2;

    // `voiceCount` voices on `sample` (mono, `sampleRate` frames a second),
    // each resampled by `converter` (own_sinc, own_cubic, or one of
    // libsamplerate's types, such as SRC_SINC_FASTEST). The output rate
    // must be set before rendering.
    Mixer(const std::vector<std::int16_t>& sample, unsigned sampleRate, int voiceCount, int converter = own_sinc);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // False when a converter or a copy of the sample could not be made (an
    // empty sample): the voices are then silent, the source still sounds.
    bool usable() const { return usable_; }
    int voiceCount() const { return static_cast<int>(voices_.size()); }

    // Main thread (one thread only). Each returns false when the queue was full
    // and the command is lost (1024 commands wait at most).
    // Plays voice `voice` from the sample's start at `pitch` times its speed and `gain` (0..1).
    bool start(int voice, double pitch, float gain);
    // Moves a voice to a new pitch; a sounding voice glides there over one block.
    bool setPitch(int voice, double pitch);
    // The voice dies away as a released MIDI note does (dampingFactor), then stops.
    bool release(int voice);
    // The voice falls silent at once.
    bool stop(int voice);
    // Whether a voice still sounds (as of the last render, or a start not yet rendered).
    bool sounding(int voice) const { return sounding_[voice].load(std::memory_order_acquire); }
    bool anySounding() const;

    // Audio thread, or while no render runs: the output's frames a second.
    void setOutputRate(double rate) { outputRate_ = rate; }
    // The source mixed under the voices; once, from any thread, even while
    // renders run (a SoundFont that finished loading).
    void setSource(Source source, void* user) {
        sourceUser_ = user;
        source_.store(source, std::memory_order_release);
    }
    // The drone tone mixed in the middle as the voices are; once, from any
    // thread, even while renders run. It must outlive the renders.
    void setDrone(DroneOscillator* drone) { drone_.store(drone, std::memory_order_release); }
    // Every rendered frame is also pushed into `ring` (a recording), from
    // now on; null stops that. From any thread, even while renders run; the
    // ring must outlive the renders.
    void setTap(FrameRing* ring) { tap_.store(ring, std::memory_order_release); }
    // The thread that renders: `frames` frames of silence into the tap, for
    // a stretch the output played silence without asking for the sound (it
    // ran dry), so that a recording keeps time with what was heard.
    void tapSilence(int frames);
    // Drops every queued command and silences every voice, on the next render:
    // for an output that comes back after it was gone.
    void silenceAll() { silenceRequested_.store(true, std::memory_order_release); }

    // Audio thread: the next `frames` frames of the sound into `left` and `right`.
    void render(float* left, float* right, int frames);

private:
    struct Command {
        enum class Kind : std::uint8_t { Start, Pitch, Release, Stop } kind;
        int voice;
        double pitch;
        float gain;
    };
    struct Playing {
        SRC_STATE_tag* converter = nullptr;  // when libsamplerate plays the voices
        bool on = false;
        int level = 0;          // the copy of the sample it plays (levels_)
        long position = 0;      // in that copy, the next frame the converter takes
        ReadPosition at;        // or where the interpolator reads it
        double step = 1;        // its frames per output frame, as the last block ended
        double pitch = 1;
        float gain = 0;         // as struck
        float heard = 0;        // the gain the last block ended on
        bool released = false;
        long releasedFrames = 0;  // frames rendered since the release
    };

    bool post(const Command& command);
    double ratio(const Playing& voice) const;
    void apply(const Command& command);
    void renderBlock(float* left, float* right, int frames);
    void mixVoice(Playing& voice, int index, float* left, float* right, int frames);
    long convert(Playing& voice, int frames);

    std::vector<std::vector<float>> levels_;  // the sample, then at 1/2 and 1/4 of its rate
    double sampleRate_;
    double outputRate_ = 48000;
    std::vector<Playing> voices_;
    bool own_;  // the interpolator plays the voices, not libsamplerate
    Interpolator interpolator_;
    std::unique_ptr<std::atomic<bool>[]> sounding_;
    std::vector<float> scratch_;
    SpscQueue<Command, 1024> commands_;
    std::atomic<bool> silenceRequested_{false};
    std::atomic<Source> source_{nullptr};
    void* sourceUser_ = nullptr;  // written before source_, read after it
    std::atomic<DroneOscillator*> drone_{nullptr};
    std::atomic<FrameRing*> tap_{nullptr};
    bool usable_ = true;
};
