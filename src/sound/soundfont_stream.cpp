#include "sound/soundfont_stream.h"

#include "platform/platform.h"
#include "sound/openal_device.h"

#include <AL/al.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// The queue looks for played blocks this often while notes sound.
constexpr std::chrono::milliseconds poll_interval(1);
// Where the mixer asks for the sound, the watch only looks this often
// whether the voice has fallen silent (or the source stopped).
constexpr std::chrono::milliseconds watch_interval(50);
// After this much silence, the stream stops and waits for a note.
constexpr double idle_after_seconds = 1.0;
// Samples no louder than this are silence: FluidSynth's dither alone.
constexpr int silence_level = 2;

// OpenAL Soft's callback buffers (AL_SOFT_callback_buffer, OpenAL Soft 1.21
// and later), declared here so that the program builds against older headers
// and finds the extension when it runs.
using BufferCallback = ALsizei (*)(ALvoid* user, ALvoid* frames, ALsizei bytes);
using SetBufferCallback = void (*)(ALuint buffer, ALenum format, ALsizei rate, BufferCallback callback,
                                   ALvoid* user);

// How many blocks to keep queued: enough for one of the device's mixes
// (ALC_REFRESH of them a second), in the stream's frames, and one more; a
// quarter of a second for the wave writer, where latency does not matter (it
// mixes as fast as it can whenever it fell behind, so it needs a long queue).
int blocksFor(ALCdevice* device, double rate, bool recording) {
    if (recording) return static_cast<int>(0.25 * rate) / QueuedStream::block_frames;
    const int refresh = deviceMixing(device).refresh;
    if (refresh <= 0) return QueuedStream::min_blocks;
    const int mixFrames = static_cast<int>(std::ceil(rate / refresh));
    return std::max(QueuedStream::min_blocks,
                    (mixFrames + QueuedStream::block_frames - 1) / QueuedStream::block_frames + 1);
}

}  // namespace

namespace {

class SynthSound : public StreamedSound {
public:
    explicit SynthSound(SoundFont& font) : font_(font) {}
    double rate() const override { return font_.rate(); }
    void render(std::int16_t* samples, int frames) override {
        fluid_synth_write_s16(font_.synth(), frames, samples, 0, 2, samples, 1, 2);
    }
    bool sounding() const override { return fluid_synth_get_active_voice_count(font_.synth()) > 0; }

private:
    SoundFont& font_;
};

}  // namespace

std::shared_ptr<StreamedSound> synthSound(SoundFont& font) { return std::make_shared<SynthSound>(font); }

std::unique_ptr<SoundFontStream> openSoundFontStream(SoundFont& font) { return openStream(synthSound(font)); }

std::unique_ptr<SoundFontStream> openStream(std::shared_ptr<StreamedSound> sound) {
    if (auto asked = MixerAskedStream::open(sound)) return asked;
    return QueuedStream::open(std::move(sound));
}

StreamSource::StreamSource(int buffers) {
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) {
        source_ = 0;
        return;
    }
    buffers_.resize(buffers);
    alGenBuffers(buffers, buffers_.data());
    if (alGetError() != AL_NO_ERROR) {
        buffers_.clear();
        alDeleteSources(1, &source_);
        source_ = 0;
        return;
    }
    // Heard as it is rendered: no position, no distance.
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
}

StreamSource::~StreamSource() {
    if (!source_) return;
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
    alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
}

// ---- The mixer asks ----

MixerAskedStream::MixerAskedStream(std::shared_ptr<StreamedSound> sound) : sound_(std::move(sound)) {}

std::unique_ptr<MixerAskedStream> MixerAskedStream::open(std::shared_ptr<StreamedSound> sound) {
    if (!alIsExtensionPresent("AL_SOFT_callback_buffer")) return nullptr;
    const auto setCallback = reinterpret_cast<SetBufferCallback>(alGetProcAddress("alBufferCallbackSOFT"));
    if (!setCallback) return nullptr;
    const double rate = sound->rate();
    std::unique_ptr<MixerAskedStream> stream(new MixerAskedStream(std::move(sound)));
    const unsigned source = stream->source_.source();
    if (!source) return nullptr;
    const unsigned buffer = stream->source_.buffers().front();
    setCallback(buffer, AL_FORMAT_STEREO16, static_cast<ALsizei>(rate), &MixerAskedStream::fill,
                stream.get());
    if (alGetError() != AL_NO_ERROR) return nullptr;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    stream->thread_ = std::thread(&MixerAskedStream::watch, stream.get());
    return stream;
}

MixerAskedStream::~MixerAskedStream() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wakeUp_.notify_one();
    thread_.join();
    alSourceStop(source_.source());  // the mixer asks no more
}

void MixerAskedStream::noteStarted() {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;  // for the watch, which otherwise could find the voice silent
    if (!idle_) return;
    // The note plays from the mixer's next mix: the source starts here, not
    // when the watch next looks.
    alSourcePlay(source_.source());
    idle_ = false;
    lock.unlock();
    wakeUp_.notify_one();
}

// Called by the mixer, on its own thread, for the next `bytes` of sound.
int MixerAskedStream::fill(void* stream, void* frames, int bytes) {
    auto* self = static_cast<MixerAskedStream*>(stream);
    const int count = bytes / static_cast<int>(2 * sizeof(std::int16_t));
    self->sound_->render(static_cast<std::int16_t*>(frames), count);
    return count * static_cast<int>(2 * sizeof(std::int16_t));
}

// Stops the source after a second of silence, so that an idle device can
// rest, and plays it again if it stopped under the notes.
void MixerAskedStream::watch() {
    using Clock = std::chrono::steady_clock;
    const auto idle_after = std::chrono::duration<double>(idle_after_seconds);
    const unsigned source = source_.source();
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point lastSound = Clock::now();
    while (!quit_) {
        if (idle_) {  // a note wakes it, the source already playing again
            wakeUp_.wait(lock, [this] { return quit_ || !idle_; });
            started_ = false;
            lastSound = Clock::now();
            continue;
        }
        wakeUp_.wait_for(lock, watch_interval, [this] { return quit_; });
        const bool startedMeanwhile = std::exchange(started_, false);
        if (startedMeanwhile || sound_->sounding()) lastSound = Clock::now();
        ALint state = AL_PLAYING;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (Clock::now() - lastSound > idle_after) {
            alSourceStop(source);
            idle_ = true;
        } else if (state != AL_PLAYING) {  // stopped under it (a device that went and came back)
            alSourcePlay(source);
        }
    }
}

// ---- Blocks queued ahead ----

QueuedStream::QueuedStream(std::shared_ptr<StreamedSound> sound, int blocks, bool recording)
    : sound_(std::move(sound)), recording_(recording), source_(blocks), block_(2 * block_frames) {}

std::unique_ptr<QueuedStream> QueuedStream::open(std::shared_ptr<StreamedSound> sound) {
    ALCdevice* device = currentAudioDevice();
    const bool recording = isWaveWriter(device);
    const int blocks = blocksFor(device, sound->rate(), recording);
    std::unique_ptr<QueuedStream> stream(new QueuedStream(std::move(sound), blocks, recording));
    if (!stream->source_.source()) return nullptr;
    stream->thread_ = std::thread(&QueuedStream::stream, stream.get());
    return stream;
}

QueuedStream::~QueuedStream() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wakeUp_.notify_one();
    thread_.join();
}

void QueuedStream::noteStarted() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks queued since the voice fell silent hold only silence: a note
    // waiting behind them would come a mix late. They are dropped, and the
    // note plays from the next mix, as from rest.
    const int queued = static_cast<int>(source_.buffers().size());
    const bool onlySilenceQueued = !recording_ && !sound_->keepsTime() && silentBlocks_ >= queued;
    if (!idle_ && !onlySilenceQueued) return;
    refill(true);
    idle_ = false;
    lock.unlock();
    wakeUp_.notify_one();
}

void QueuedStream::render(unsigned buffer, bool silence) {
    std::int16_t* data = block_.data();
    if (silence)
        std::fill(block_.begin(), block_.end(), 0);
    else
        sound_->render(data, block_frames);
    const bool silent = std::all_of(block_.begin(), block_.end(),
                                    [](std::int16_t sample) { return std::abs(sample) <= silence_level; });
    silentBlocks_ = silent ? silentBlocks_ + 1 : 0;
    alBufferData(buffer, AL_FORMAT_STEREO16, data, static_cast<ALsizei>(block_.size() * sizeof(std::int16_t)),
                 static_cast<ALsizei>(sound_->rate()));
}

// Renders into every block OpenAL has played and queues it again. `restart`:
// the source is stopped, all blocks are rendered afresh and it plays. In a
// recording the queue is long, and it starts with silence, so that its first
// note keeps its time against the notes after it (that come a queue late).
void QueuedStream::refill(bool restart) {
    const unsigned source = source_.source();
    const std::vector<unsigned>& buffers = source_.buffers();
    if (restart) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        for (unsigned buffer : buffers) render(buffer, recording_ && buffer != buffers.back());
        alSourceQueueBuffers(source, static_cast<ALsizei>(buffers.size()), buffers.data());
        alSourcePlay(source);
        if (sound_->keepsTime()) noteQueued();
        return;
    }
    ALint played = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &played);
    ALint state = AL_PLAYING;
    // Ran dry before the blocks came: the output played silence from when
    // the queue ran out until now, which a sound that keeps time is told of.
    if (sound_->keepsTime()) {
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        const double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - dryAt_).count();
        if (state != AL_PLAYING && silent > 0) sound_->missed(static_cast<int>(silent * sound_->rate() + 0.5));
    }
    for (int i = 0; i < played; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        render(buffer);
        alSourceQueueBuffers(source, 1, &buffer);
    }
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(source);  // ran dry before the blocks came: play what is queued now
    if (sound_->keepsTime()) noteQueued();
}

// Notes when what is queued now runs out: every block queued, less what the
// source has played of the first.
void QueuedStream::noteQueued() {
    ALint offset = 0;
    alGetSourcei(source_.source(), AL_SAMPLE_OFFSET, &offset);
    const double frames = static_cast<double>(source_.buffers().size()) * block_frames - offset;
    dryAt_ = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(frames / sound_->rate()));
}

// The queue's thread: keeps the played blocks rendered and queued while
// notes sound, and stops the source after a second of silence.
void QueuedStream::stream() {
    // A sound that keeps time (a recording) has its short queue kept filled
    // ahead of busy programs, as OpenAL Soft's own mixing thread is: a queue
    // run dry is a gap heard and recorded.
    if (sound_->keepsTime()) raiseCallingThreadToRealTime();
    std::unique_lock<std::mutex> lock(mutex_);
    const int idle_blocks = static_cast<int>(idle_after_seconds * sound_->rate() / block_frames);
    while (!quit_) {
        if (idle_) {  // a note wakes it, the stream already playing again
            wakeUp_.wait(lock, [this] { return quit_ || !idle_; });
            continue;
        }
        refill(false);
        if (silentBlocks_ > idle_blocks && !sound_->sounding()) {
            alSourceStop(source_.source());
            idle_ = true;
            continue;
        }
        wakeUp_.wait_for(lock, poll_interval, [this] { return quit_; });
    }
}
