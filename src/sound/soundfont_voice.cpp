#include "sound/soundfont_voice.h"

#include "platform/bench_trace.h"
#include "sound/openal_device.h"

#include <fluidsynth.h>

SoundFontVoice::SoundFontVoice(SoundFont& font) : font_(font), notes_(font) {
    stream_ = openSoundFontStream(font);
}

SoundFontVoice::~SoundFontVoice() {
    stream_.reset();
    // Notes left sounding stop with the stream; a voice made again later
    // (after a lost device) starts from silence.
    fluid_synth_all_sounds_off(font_.synth(), -1);
}

void SoundFontVoice::noteStarted(const Note& note, Strike strike) {
    if (!stream_ || !notes_.start(note, strike)) return;
    stream_->noteStarted();
    traceVoiceStarted(tracedAudioDevice);
}

void SoundFontVoice::soundStarted() {
    if (stream_) stream_->noteStarted();
}
