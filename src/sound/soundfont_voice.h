// A SoundFont instrument as the instrument's voice: FluidSynth renders it
// into the program's one OpenAL device (the device SFML opened, so the
// shipped buffering, the device's rest and the recovery after a lost device
// apply to it as to the piano). Where OpenAL Soft can ask a source for its
// sound as it mixes (1.21 and later), FluidSynth renders each mix's frames
// when the mixer wants them, and a note starts in the next mix as the
// piano's do. Older OpenAL Soft takes blocks rendered ahead: a thread of
// the voice's own keeps a short queue of them filled, and a note struck
// after silence replaces the queued silence, so that it too starts in the
// next mix; a note struck while others sound comes after the queue.
//
// Each note sounds on the synthesizer key nearest its frequency, that key
// tuned to the note's exact frequency (synth_keys.h): quarter tones need no
// pitch bend, and a sounding note retuned by a maqam change moves without a
// new attack. A letter key let go releases its note as the instrument's own
// release does; a held key's auto-repeat does not strike it again.
#pragma once

#include "sound/soundfont.h"
#include "sound/voice.h"

#include <SFML/Audio/SoundBuffer.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class SoundFontVoice : public Voice {
public:
    // The queue, where the mixer cannot ask: frames rendered at a time
    // (FluidSynth's own block). OpenAL holds enough such blocks queued for one
    // of the device's mixes and one block more, and at least min_blocks: that
    // bounds the latency the queue adds (with the shipped buffering of 192
    // frames at 48 kHz, 4 blocks: 5.3 ms) and how late its thread may come
    // before the sound breaks.
    static constexpr int block_frames = 64;
    static constexpr int min_blocks = 4;

    // Plays the font's chosen preset on the audio device; the caller has
    // checked that a device opens. Silent if OpenAL refuses the stream.
    explicit SoundFontVoice(SoundFont& font);
    ~SoundFontVoice() override;
    SoundFontVoice(const SoundFontVoice&) = delete;
    SoundFontVoice& operator=(const SoundFontVoice&) = delete;

    bool audible() const override { return source_ != 0; }
    bool anySounding() const override;
    // How often the stream ran dry and started again, since it was made.
    int underruns() const { return underruns_; }

    void noteStarted(const Note& note, Strike strike) override;
    void noteRetuned(const Note& note) override;
    void noteEnded(const Note& note) override;
    void noteCut(const Note& note) override;

private:
    bool askedByMixer(unsigned buffer);
    static int fill(void* voice, void* frames, int bytes);
    void stream();
    void watch(std::unique_lock<std::mutex>& lock);
    void refill(bool restart);
    void render(unsigned buffer, bool silence = false);
    bool keySounds(const SynthKey& key) const;
    void wake();

    SoundFont& font_;
    sf::SoundBuffer device_;  // keeps SFML's device and context open while the voice lives
    unsigned source_ = 0;
    std::vector<unsigned> buffers_;  // the queue's blocks, or the one buffer the mixer asks
    bool onDemand_ = false;  // the mixer asks for the sound as it mixes: no queue
    bool recording_ = false;  // OpenAL Soft's wave writer: a long queue, notes keep their times
    std::vector<std::int16_t> block_;
    SynthKeys keys_;
    std::set<int> silentKeys_;  // keys the preset has no sample for, said once each

    std::mutex mutex_;  // the stream's state below, and the queue: its blocks rendered and played under it
    std::condition_variable wakeUp_;
    bool quit_ = false;
    bool idle_ = true;  // the stream waits for a note, its source stopped
    bool started_ = false;  // where the mixer asks: a note started since the watch last looked
    int silentBlocks_ = 0;  // blocks rendered silent since the last sound (a reverb's tail is sound)
    std::atomic<int> underruns_{0};
    std::thread thread_;
};
