/*
 * Plays MIDI notes on a fixed pool of sounds sharing one sample. Four parallel vectors, indexed by
 * voice, hold the sound, its use, its undamped volume and its release time; bind() sizes them
 * together, and until then they are empty and calls fall through. start() claims a voice,
 * release() only marks it, and repeated step() calls fade and free it.
 */
#include "sound/midi_voices.h"

#include "sound/piano_tuning.h"

#include <algorithm>

void MidiVoices::bind(const sf::SoundBuffer& sample) {
    sounds_.assign(voice_count, sf::Sound(sample));
    use_.assign(voice_count, VoiceUse{});
    volume_.assign(voice_count, 100);
    released_.assign(voice_count, sf::Time::Zero);
}

int MidiVoices::voiceOf(int id) const {
    for (int i = 0; i < static_cast<int>(use_.size()); ++i)
        if (use_[i].id == id) return i;
    return -1;
}

void MidiVoices::free(int voice) {
    sounds_[voice].stop();
    use_[voice] = VoiceUse{};
}

void MidiVoices::start(const Note& note) {
    if (sounds_.empty()) return;
    int voice = chooseVoice(use_, note.id);
    if (use_[voice].id >= 0 && use_[voice].id != note.id) {
        // Every voice is taken: those whose sample has run out are free again.
        // Asked only now, as each question waits for the audio library's lock.
        for (int i = 0; i < voice_count; ++i)
            if (sounds_[i].getStatus() == sf::Sound::Stopped) use_[i] = VoiceUse{};
        voice = chooseVoice(use_, note.id);
    }
    // A fresh VoiceUse clears any damping mark, so step() leaves the new strike alone; the rising
    // count orders voices by age for chooseVoice().
    use_[voice] = VoiceUse{note.id, false, ++strikes_};
    volume_[voice] = 100 * velocityGain(note.velocity);
    sf::Sound& sound = sounds_[voice];
    sound.setPitch(samplePitch(note.frequency));
    sound.setVolume(volume_[voice]);
    sound.play();  // from the start, also when the voice was sounding
}

void MidiVoices::retune(const Note& note) {
    const int voice = voiceOf(note.id);
    if (voice >= 0) sounds_[voice].setPitch(samplePitch(note.frequency));
}

void MidiVoices::release(const Note& note) {
    const int voice = voiceOf(note.id);
    // A repeated release returns here, so the fade keeps its first start time.
    if (voice < 0 || use_[voice].damping) return;
    use_[voice].damping = true;
    released_[voice] = clock_.getElapsedTime();
}

void MidiVoices::cut(const Note& note) {
    const int voice = voiceOf(note.id);
    if (voice >= 0) free(voice);
}

int MidiVoices::step() {
    const sf::Time now = clock_.getElapsedTime();
    bool damping = false;
    for (int i = 0; i < static_cast<int>(sounds_.size()); ++i) {
        if (!use_[i].damping) continue;
        const float factor = dampingFactor((now - released_[i]).asMicroseconds() / 1000.0);
        if (factor <= 0) {
            free(i);
            continue;
        }
        // Scaled from the stored volume, not the current one, so factors never compound: volume
        // 80, 30 ms after release, becomes 80 * 0.25 = 20, however often step() ran.
        sounds_[i].setVolume(volume_[i] * factor);
        damping = true;
    }
    return damping ? damping_step_ms : -1;
}

bool MidiVoices::sounding() const {
    return std::any_of(sounds_.begin(), sounds_.end(),
                       [](const sf::Sound& sound) { return sound.getStatus() == sf::Sound::Playing; });
}
