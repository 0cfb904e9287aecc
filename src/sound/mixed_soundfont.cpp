#include "sound/mixed_soundfont.h"

#include "platform/bench_trace.h"
#include "sound/openal_device.h"

#include <fluidsynth.h>

namespace {

// The mixer's source, on the audio thread. FluidSynth takes the notes
// struck meanwhile from a queue of its own, without waiting for the thread
// that struck them.
void renderSynth(void* font, float* left, float* right, int frames) {
    fluid_synth_write_float(static_cast<SoundFont*>(font)->synth(), frames, left, 0, 1, right, 0, 1);
}

}  // namespace

MixedSoundFont::MixedSoundFont(SoundFont& font, Mixer& mixer) : font_(font), notes_(font) {
    mixer.setSource(&renderSynth, &font_);
}

// Notes left sounding stop with the voice.
MixedSoundFont::~MixedSoundFont() { fluid_synth_all_sounds_off(font_.synth(), -1); }

void MixedSoundFont::noteStarted(const Note& note, Strike strike) {
    if (!notes_.start(note, strike)) return;
    traceVoiceStarted(tracedAudioDevice);
}
