// How a sound the program renders itself reaches its one OpenAL device: one
// source, fed by a SoundFont voice's FluidSynth, or by the program's own
// mixer (when the sound is recorded, openal_mix.h). Two ways exist, one
// class each:
//  - MixerAskedStream: where OpenAL Soft can ask a source for its sound as it
//    mixes (AL_SOFT_callback_buffer, 1.21 and later), the sound renders each
//    mix's frames when OpenAL's mixer wants them, and a note starts in the
//    next mix as the piano's do. A thread of its own stops the source after a
//    second of silence, so that an idle device can rest.
//  - QueuedStream: older OpenAL Soft takes blocks rendered ahead. A thread of
//    its own keeps a short queue of them filled; a note struck after silence
//    replaces the queued silence, so that it too starts in the next mix, and
//    a note struck while others sound comes after the queue.
#pragma once

#include "sound/soundfont.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What a stream plays: 16-bit stereo frames, rendered on the stream's own
// thread (or OpenAL's mixing thread), one render at a time.
class StreamedSound {
public:
    virtual ~StreamedSound() = default;
    // Its frames a second.
    virtual double rate() const = 0;
    // The next `frames` frames, interleaved, into `samples`.
    virtual void render(std::int16_t* samples, int frames) = 0;
    // Whether anything still sounds (a release or a reverb's tail too): a
    // stream rests after a second without sound.
    virtual bool sounding() const = 0;
    // Whether its frames keep time with the clock (a recording taps them):
    // the stream then never drops frames rendered and queued, and says when
    // the output played silence for want of them.
    virtual bool keepsTime() const { return false; }
    // The output played `frames` frames of silence because the stream ran dry.
    virtual void missed(int /*frames*/) {}
};

// A SoundFont voice's synthesizer as a stream's sound (the font must outlive it).
std::shared_ptr<StreamedSound> synthSound(SoundFont& font);

class SoundFontStream {
public:
    virtual ~SoundFontStream() = default;
    // A note was just struck on the synthesizer: it is heard from the next mix.
    virtual void noteStarted() = 0;
};

// The stream the current OpenAL device can take, the mixer asking where it
// can; null when OpenAL refuses a source or buffers. The font must outlive it.
std::unique_ptr<SoundFontStream> openSoundFontStream(SoundFont& font);
// The same for any sound.
std::unique_ptr<SoundFontStream> openStream(std::shared_ptr<StreamedSound> sound);

// The OpenAL source and buffers a stream plays, let go with it.
class StreamSource {
public:
    // `buffers` buffers; source() is 0 when OpenAL refused either.
    explicit StreamSource(int buffers);
    ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    unsigned source() const { return source_; }
    const std::vector<unsigned>& buffers() const { return buffers_; }

private:
    unsigned source_ = 0;
    std::vector<unsigned> buffers_;
};

class MixerAskedStream : public SoundFontStream {
public:
    // Null where OpenAL Soft cannot ask for the sound.
    static std::unique_ptr<MixerAskedStream> open(std::shared_ptr<StreamedSound> sound);
    ~MixerAskedStream() override;

    void noteStarted() override;

private:
    explicit MixerAskedStream(std::shared_ptr<StreamedSound> sound);
    static int fill(void* stream, void* frames, int bytes);
    void watch();

    std::shared_ptr<StreamedSound> sound_;
    StreamSource source_{1};
    std::mutex mutex_;  // the state below
    std::condition_variable wakeUp_;
    bool quit_ = false;
    bool idle_ = true;      // the source stopped, waiting for a note
    bool started_ = false;  // a note started since the watch last looked
    std::thread thread_;
};

class QueuedStream : public SoundFontStream {
public:
    // The queue: frames rendered at a time (FluidSynth's own block). OpenAL
    // holds enough such blocks queued for one of the device's mixes and one
    // block more, and at least min_blocks: that bounds the latency the queue
    // adds (with the shipped buffering of 128 frames at 48 kHz, 4 blocks:
    // 5.3 ms) and how late its thread may come before the sound breaks.
    static constexpr int block_frames = 64;
    static constexpr int min_blocks = 4;

    // Null when OpenAL refuses the source or the buffers.
    static std::unique_ptr<QueuedStream> open(std::shared_ptr<StreamedSound> sound);
    ~QueuedStream() override;

    void noteStarted() override;

private:
    QueuedStream(std::shared_ptr<StreamedSound> sound, int blocks, bool recording);
    void stream();
    void refill(bool restart);
    void noteQueued();
    void render(unsigned buffer, bool silence = false);

    std::shared_ptr<StreamedSound> sound_;
    bool recording_;  // OpenAL Soft's wave writer: a long queue, notes keep their times
    StreamSource source_;
    std::vector<std::int16_t> block_;
    std::mutex mutex_;  // the state below, and the queue: its blocks rendered and played under it
    std::condition_variable wakeUp_;
    bool quit_ = false;
    bool idle_ = true;      // the stream waits for a note, its source stopped
    int silentBlocks_ = 0;  // blocks rendered silent since the last sound (a reverb's tail is sound)
    // When what is queued runs out unless more comes, as of the last refill.
    std::chrono::steady_clock::time_point dryAt_{};
    std::thread thread_;
};
