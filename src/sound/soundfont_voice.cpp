#include "sound/soundfont_voice.h"

#include "platform/bench_trace.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace {

// The stream looks for played blocks this often while notes sound.
constexpr std::chrono::milliseconds poll_interval(1);
// Where the mixer asks for the sound, the thread only looks this often
// whether the voice has fallen silent (or the source stopped).
constexpr std::chrono::milliseconds watch_interval(50);
// After this much silence rendered, the stream stops and waits for a note.
constexpr double idle_after_seconds = 1.0;
// Samples no louder than this are silence: FluidSynth's dither alone.
constexpr int silence_level = 2;

// OpenAL Soft's callback buffers (AL_SOFT_callback_buffer, OpenAL Soft 1.21
// and later), declared here so that the program builds against older headers
// and finds the extension when it runs.
using BufferCallback = ALsizei (*)(ALvoid* user, ALvoid* frames, ALsizei bytes);
using SetBufferCallback = void (*)(ALuint buffer, ALenum format, ALsizei rate, BufferCallback callback,
                                   ALvoid* user);

// Letter keys and MIDI notes have ids of their own ranges: MIDI ids are
// channel * 128 + note, below 2048.
int noteId(const Note& note) { return note.source == NoteSource::Midi ? note.id : 2048 + note.id; }

ALCdevice* currentDevice() {
    ALCcontext* context = alcGetCurrentContext();
    return context ? alcGetContextsDevice(context) : nullptr;
}

// OpenAL Soft's wave writer: a recording, not a sound card. It mixes as fast
// as it can whenever it fell behind, so a stream feeding it needs a long queue.
bool waveWriter(ALCdevice* device) {
    if (!device) return false;
    for (const ALCenum which : {ALC_DEVICE_SPECIFIER, ALC_ALL_DEVICES_SPECIFIER}) {
        const ALCchar* name = alcGetString(device, which);
        if (name && std::strstr(name, "Wave File Writer")) return true;
    }
    return false;
}

// How many blocks to keep queued: enough for one of the device's mixes
// (ALC_REFRESH of them a second), in the stream's frames, and one more; a
// quarter of a second for the wave writer, where latency does not matter.
int blocksFor(ALCdevice* device, double rate, bool recording) {
    if (recording) return static_cast<int>(0.25 * rate) / SoundFontVoice::block_frames;
    ALCint refresh = 0;
    if (device) alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
    if (refresh <= 0) return SoundFontVoice::min_blocks;
    const int mixFrames = static_cast<int>(std::ceil(rate / refresh));
    return std::max(SoundFontVoice::min_blocks, (mixFrames + SoundFontVoice::block_frames - 1) /
                                                        SoundFontVoice::block_frames + 1);
}

}  // namespace

SoundFontVoice::SoundFontVoice(SoundFont& font) : font_(font), block_(2 * block_frames) {
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
        source_ = 0;
        return;
    }
    buffers_.resize(1);
    alGenBuffers(1, buffers_.data());
    if (alGetError() == AL_NO_ERROR && !askedByMixer(buffers_[0])) {
        alDeleteBuffers(1, buffers_.data());
        ALCdevice* device = currentDevice();
        recording_ = waveWriter(device);
        buffers_.resize(blocksFor(device, font.rate(), recording_));
        alGenBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    }
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source_);
        source_ = 0;
        return;
    }
    // Heard as it is rendered: no position, no distance.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
    thread_ = std::thread(&SoundFontVoice::stream, this);
}

SoundFontVoice::~SoundFontVoice() {
    if (!source_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wakeUp_.notify_one();
    thread_.join();
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
    // Notes left sounding stop with the stream; a voice made again later
    // (after a lost device) starts from silence.
    fluid_synth_all_sounds_off(font_.synth(), -1);
}

bool SoundFontVoice::anySounding() const { return fluid_synth_get_active_voice_count(font_.synth()) > 0; }

void SoundFontVoice::wake() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (onDemand_) {
        started_ = true;  // for the watch, which otherwise could find the voice silent
        if (!idle_) return;
    } else {
        // Blocks queued since the voice fell silent hold only silence: a note
        // waiting behind them would come a mix late. They are dropped, and
        // the note plays from the next mix, as from rest.
        const bool onlySilenceQueued = !recording_ && silentBlocks_ >= static_cast<int>(buffers_.size());
        if (!idle_ && !onlySilenceQueued) return;
        refill(true);
    }
    idle_ = false;
    lock.unlock();
    wakeUp_.notify_one();
}

// Makes `buffer` one the mixer fills by asking, where OpenAL Soft can.
bool SoundFontVoice::askedByMixer(unsigned buffer) {
    if (!alIsExtensionPresent("AL_SOFT_callback_buffer")) return false;
    const auto setCallback = reinterpret_cast<SetBufferCallback>(alGetProcAddress("alBufferCallbackSOFT"));
    if (!setCallback) return false;
    setCallback(buffer, AL_FORMAT_STEREO16, static_cast<ALsizei>(font_.rate()), &SoundFontVoice::fill, this);
    if (alGetError() != AL_NO_ERROR) return false;
    onDemand_ = true;
    return true;
}

// Called by the mixer, on its own thread, for the next `bytes` of sound.
int SoundFontVoice::fill(void* voice, void* frames, int bytes) {
    auto* self = static_cast<SoundFontVoice*>(voice);
    const int count = bytes / static_cast<int>(2 * sizeof(std::int16_t));
    fluid_synth_write_s16(self->font_.synth(), count, frames, 0, 2, frames, 1, 2);
    return count * static_cast<int>(2 * sizeof(std::int16_t));
}

void SoundFontVoice::render(unsigned buffer, bool silence) {
    std::int16_t* data = block_.data();
    if (silence)
        std::fill(block_.begin(), block_.end(), 0);
    else
        fluid_synth_write_s16(font_.synth(), block_frames, data, 0, 2, data, 1, 2);
    const bool silent = std::all_of(block_.begin(), block_.end(),
                                    [](std::int16_t sample) { return std::abs(sample) <= silence_level; });
    silentBlocks_ = silent ? silentBlocks_ + 1 : 0;
    alBufferData(buffer, AL_FORMAT_STEREO16, data, static_cast<ALsizei>(block_.size() * sizeof(std::int16_t)),
                 static_cast<ALsizei>(font_.rate()));
}

// Renders into every block OpenAL has played and queues it again. `restart`:
// the source is stopped, all blocks are rendered afresh and it plays. In a
// recording the queue is long, and it starts with silence, so that its first
// note keeps its time against the notes after it (that come a queue late).
void SoundFontVoice::refill(bool restart) {
    if (restart) {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        for (unsigned buffer : buffers_) render(buffer, recording_ && buffer != buffers_.back());
        alSourceQueueBuffers(source_, static_cast<ALsizei>(buffers_.size()), buffers_.data());
        alSourcePlay(source_);
        return;
    }
    ALint played = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &played);
    for (int i = 0; i < played; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        render(buffer);
        alSourceQueueBuffers(source_, 1, &buffer);
    }
    ALint state = AL_PLAYING;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) {  // ran dry before the blocks came: play what is queued now
        ++underruns_;
        alSourcePlay(source_);
    }
}

void SoundFontVoice::stream() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (onDemand_) {
        watch(lock);
        return;
    }
    const int idle_blocks = static_cast<int>(idle_after_seconds * font_.rate() / block_frames);
    while (!quit_) {
        if (idle_) {  // a note wakes it, the stream already playing again
            wakeUp_.wait(lock, [this] { return quit_ || !idle_; });
            continue;
        }
        refill(false);
        if (silentBlocks_ > idle_blocks && fluid_synth_get_active_voice_count(font_.synth()) == 0) {
            alSourceStop(source_);
            idle_ = true;
            continue;
        }
        wakeUp_.wait_for(lock, poll_interval, [this] { return quit_; });
    }
}

// Where the mixer asks for the sound: plays the source when a note starts,
// and stops it after a second of silence, so that an idle device can rest.
void SoundFontVoice::watch(std::unique_lock<std::mutex>& lock) {
    using Clock = std::chrono::steady_clock;
    const auto idle_after = std::chrono::duration<double>(idle_after_seconds);
    alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffers_[0]));
    Clock::time_point lastSound = Clock::now();
    while (!quit_) {
        if (idle_) {
            wakeUp_.wait(lock, [this] { return quit_ || !idle_; });
            if (quit_) break;
            started_ = false;
            alSourcePlay(source_);
            lastSound = Clock::now();
            continue;
        }
        wakeUp_.wait_for(lock, watch_interval, [this] { return quit_; });
        const bool startedMeanwhile = std::exchange(started_, false);
        if (startedMeanwhile || fluid_synth_get_active_voice_count(font_.synth()) > 0) lastSound = Clock::now();
        ALint state = AL_PLAYING;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (Clock::now() - lastSound > idle_after) {
            alSourceStop(source_);
            idle_ = true;
        } else if (state != AL_PLAYING) {  // stopped under it (a device that went and came back)
            ++underruns_;
            alSourcePlay(source_);
        }
    }
}

bool SoundFontVoice::keySounds(const SynthKey& key) const {
    fluid_voice_t* voices[512];
    fluid_synth_get_voicelist(font_.synth(), voices, 512, -1);
    for (fluid_voice_t* voice : voices) {
        if (!voice) break;
        if (fluid_voice_get_channel(voice) == key.channel && fluid_voice_get_key(voice) == key.key &&
            fluid_voice_is_on(voice))
            return true;
    }
    return false;
}

void SoundFontVoice::noteStarted(const Note& note, Strike strike) {
    if (!source_) return;
    // A held letter key's auto-repeat: the note goes on as it is. Struck
    // again (a MIDI key while the pedal holds it), it sounds anew.
    if (strike == Strike::Repeat) return;
    fluid_synth_t* synth = font_.synth();
    const int id = noteId(note);
    if (const auto held = keys_.find(id)) fluid_synth_noteoff(synth, held->channel, held->key);
    const SynthKey key = keys_.take(id, note.frequency);
    const double cents = tuningCents(note.frequency);
    fluid_synth_tune_notes(synth, 0, key.channel, 1, &key.key, &cents, 0);
    fluid_synth_noteon(synth, key.channel, key.key, note.velocity);
    wake();
    traceVoiceStarted();
    if (!keySounds(key) && silentKeys_.insert(key.key).second)
        std::cerr << "maqam: the voice \"" << font_.chosen().name << "\" has no sample for MIDI key " << key.key
                  << " (" << note.tone.name() << (note.raised ? " raised" : "") << "); notes there are silent"
                  << std::endl;
}

void SoundFontVoice::noteRetuned(const Note& note) {
    const auto held = keys_.find(noteId(note));
    if (!held) return;
    const double cents = tuningCents(note.frequency);
    fluid_synth_tune_notes(font_.synth(), 0, held->channel, 1, &held->key, &cents, 1);
}

void SoundFontVoice::noteEnded(const Note& note) {
    const int id = noteId(note);
    const auto held = keys_.find(id);
    if (!held) return;
    fluid_synth_noteoff(font_.synth(), held->channel, held->key);
    keys_.release(id);
}

// FluidSynth silences a whole channel at once, never one key: a note cut
// ends through its release while another note holds a key of its channel;
// the last one cut there silences the channel, the releases still ringing
// on it too (All Sound Off cuts every note of a MIDI channel in turn).
void SoundFontVoice::noteCut(const Note& note) {
    const auto held = keys_.find(noteId(note));
    if (!held) return;
    noteEnded(note);
    if (!keys_.channelHeld(held->channel)) fluid_synth_all_sounds_off(font_.synth(), held->channel);
}
