// How a SoundFont voice's sound reaches the program's one OpenAL device: one
// source, fed by FluidSynth. Two ways exist, one class each:
//  - MixerAskedStream: where OpenAL Soft can ask a source for its sound as it
//    mixes (AL_SOFT_callback_buffer, 1.21 and later), FluidSynth renders each
//    mix's frames when the mixer wants them, and a note starts in the next
//    mix as the piano's do. A thread of its own stops the source after a
//    second of silence, so that an idle device can rest.
//  - QueuedStream: older OpenAL Soft takes blocks rendered ahead. A thread of
//    its own keeps a short queue of them filled; a note struck after silence
//    replaces the queued silence, so that it too starts in the next mix, and
//    a note struck while others sound comes after the queue.
#pragma once

#include "sound/soundfont.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SoundFontStream {
public:
    virtual ~SoundFontStream() = default;
    // A note was just struck on the synthesizer: it is heard from the next mix.
    virtual void noteStarted() = 0;
};

// The stream the current OpenAL device can take, the mixer asking where it
// can; null when OpenAL refuses a source or buffers. The font must outlive it.
std::unique_ptr<SoundFontStream> openSoundFontStream(SoundFont& font);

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
    static std::unique_ptr<MixerAskedStream> open(SoundFont& font);
    ~MixerAskedStream() override;

    void noteStarted() override;

private:
    explicit MixerAskedStream(SoundFont& font);
    static int fill(void* stream, void* frames, int bytes);
    void watch();

    SoundFont& font_;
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
    // adds (with the shipped buffering of 192 frames at 48 kHz, 4 blocks:
    // 5.3 ms) and how late its thread may come before the sound breaks.
    static constexpr int block_frames = 64;
    static constexpr int min_blocks = 4;

    // Null when OpenAL refuses the source or the buffers.
    static std::unique_ptr<QueuedStream> open(SoundFont& font);
    ~QueuedStream() override;

    void noteStarted() override;

private:
    QueuedStream(SoundFont& font, int blocks, bool recording);
    void stream();
    void refill(bool restart);
    void render(unsigned buffer, bool silence = false);

    SoundFont& font_;
    bool recording_;  // OpenAL Soft's wave writer: a long queue, notes keep their times
    StreamSource source_;
    std::vector<std::int16_t> block_;
    std::mutex mutex_;  // the state below, and the queue: its blocks rendered and played under it
    std::condition_variable wakeUp_;
    bool quit_ = false;
    bool idle_ = true;      // the stream waits for a note, its source stopped
    int silentBlocks_ = 0;  // blocks rendered silent since the last sound (a reverb's tail is sound)
    std::thread thread_;
};
